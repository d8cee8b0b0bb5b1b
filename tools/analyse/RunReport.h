// The run's PDF report (--report FILE.pdf) of every file in input order, as its result is
// handed over. For a batch each measured file's pages are drawn then, beside the measuring
// of the files after it, and its history let go (PdfReportWriter::open); the summary is drawn
// at the end. A single file, or a PDF writer that cannot stream, has its files collected and
// the report drawn whole at the end. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "MeasureFile.h"
#include "PdfReportWriter.h"
#include "audio/verdict/Specification.h"
#include "report/FileReport.h"

namespace analyse {

class RunReport {
 public:
  // path: the PDF to write. keepTimeline: the results still show their timeline (--timeline),
  // so the report takes a copy of it rather than the timeline itself. drawAsTheyCome: a
  // batch, whose pages are drawn as the results come.
  RunReport(std::string path, bool keepTimeline, std::vector<verdict::Specification> chosen,
            bool drawAsTheyCome);

  // Whether the report's folder exists and may be written into, and its name is UTF-8 (the
  // PDF writer's paths are text: other bytes would name another file), before anything is
  // measured; false with error in words.
  bool folderWritable(std::string& error) const;
  // A measured file, its verdicts judged, before its result is written: its timeline is
  // taken out of it unless the results show it.
  void add(const std::string& path, FileMeasurement& measurement);
  // A file that could not be measured: a row of the summary saying why.
  void addFailure(const std::string& path, const std::string& error);
  // Writes the report of the files added, whole or not at all. False with error in words.
  // Once.
  bool write(std::string& error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool keepTimeline_;
  std::vector<verdict::Specification> chosen_;
  void take(report::FileReport file);

  std::vector<report::FileReport> files_;  // collected, when not drawn as they come
  PdfReportWriter writer_;
  // Drawn as they come: until the first file, whether to try; from then on, whether the
  // report opened so.
  bool drawAsTheyCome_;
  bool anyTaken_ = false;
};

}  // namespace analyse
