// --report-dir: a PDF report of each file the watched folder measures, written into the
// report folder under the file's path below the watched folder with ".pdf" added
// (album/one.wav gives REPORTS/album/one.wav.pdf), so no two files share a report; a newer
// version's report replaces the older one. Each is written whole or not at all
// (report::writePdf), through the one report writer of the process. Used from the watch
// run's main thread.
#pragma once

#include <string>
#include <vector>

#include "MeasureFile.h"
#include "PdfReportWriter.h"
#include "audio/verdict/Specification.h"

namespace analyse {

class WatchReports {
 public:
  // keepTimeline: the results show the timeline (--timeline), so the report takes a copy.
  WatchReports(std::string watchedFolder, std::string reportFolder, bool keepTimeline,
               std::vector<verdict::Specification> chosen);

  // Makes the report folder (and its parents) when missing; refuses a folder inside the
  // watched one, whose reports the watch would see. False with error in words.
  bool prepare(std::string& error) const;
  // Writes the report of the measured file at path (below the watched folder), its verdicts
  // already judged; the timeline is taken out of measurement unless the results show it.
  // False with error in words.
  bool write(const std::string& path, FileMeasurement& measurement, std::string& error);
  // Where path's report goes.
  std::string reportPathOf(const std::string& path) const;

 private:
  std::string watchedFolder_;
  std::string reportFolder_;
  bool keepTimeline_;
  std::vector<verdict::Specification> chosen_;
  PdfReportWriter writer_;
};

}  // namespace analyse
