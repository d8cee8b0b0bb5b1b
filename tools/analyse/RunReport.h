// The run's PDF report (--report FILE.pdf): every measured file collected as its result is
// handed over, in input order, and one report written at the end of the run. Main thread.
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
  // so the report takes a copy of it rather than the timeline itself.
  RunReport(std::string path, bool keepTimeline, std::vector<verdict::Specification> chosen);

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
  bool write(std::string& error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool keepTimeline_;
  std::vector<verdict::Specification> chosen_;
  std::vector<report::FileReport> files_;
  PdfReportWriter writer_;
};

}  // namespace analyse
