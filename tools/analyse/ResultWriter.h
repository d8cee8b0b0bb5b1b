// The results of a run written one file at a time, in the chosen format, to an
// OutputStream. Used from one thread (the run's main thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AlbumRun.h"
#include "MeasureFile.h"
#include "Options.h"
#include "OutputStream.h"
#include "Report.h"
#include "audio/verdict/Specification.h"

namespace analyse {

class ResultWriter {
 public:
  virtual ~ResultWriter() = default;
  // Before the first result: the JSON array's bracket, the CSV header.
  virtual void begin() {}
  // One file's result, written and flushed at once (a JSON array's closing comma waits for
  // the next file, so the array is complete only after end()).
  virtual void write(const std::string& path, const FileMeasurement& measurement) = 0;
  // An album's own result (--album), after its last track's: an object of its own in JSON
  // and JSON lines, a block in text; CSV carries the album's values in its tracks' rows.
  virtual void writeAlbum(const AlbumResult& /*album*/) {}
  // After the last result, interrupted runs included, so the output stays well-formed.
  virtual void end() {}
};

// The writer for format. The text format reports failures on standard error (its lines
// carry no error column); decimalSeparator is the text format's. chosen: the --spec
// specifications, whose columns the CSV header and rows carry (the other formats write each
// result's verdicts as they come); csvExtras: the columns the CSV adds at the end.
std::unique_ptr<ResultWriter> makeWriter(OutputFormat format, OutputStream& out,
                                         std::string decimalSeparator,
                                         std::vector<verdict::Specification> chosen = {},
                                         CsvExtras csvExtras = {});

}  // namespace analyse
