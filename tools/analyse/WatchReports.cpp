#include "WatchReports.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ReportFiles.h"

namespace analyse {

namespace fs = std::filesystem;

WatchReports::WatchReports(std::string watchedFolder, std::string reportFolder, bool keepTimeline,
                           std::vector<verdict::Specification> chosen)
    : watchedFolder_(std::move(watchedFolder)),
      reportFolder_(std::move(reportFolder)),
      keepTimeline_(keepTimeline),
      chosen_(std::move(chosen)) {}

bool WatchReports::prepare(std::string& error) const {
  std::error_code failure;
  const fs::path watched = fs::canonical(watchedFolder_, failure);
  // The folder may not exist yet: what exists of its path is resolved, the rest kept.
  const fs::path reports = failure ? fs::path() : fs::weakly_canonical(reportFolder_, failure);
  if (failure) {
    error = failure.message();
    return false;
  }
  // Every name of the watched folder's path begins the report folder's: it is inside.
  if (std::mismatch(watched.begin(), watched.end(), reports.begin(), reports.end()).first ==
      watched.end()) {
    error = "it is inside the watched folder, where its reports would be watched";
    return false;
  }
  fs::create_directories(reportFolder_, failure);
  if (failure || !fs::is_directory(reportFolder_)) {
    error = failure ? failure.message() : "not a folder";
    return false;
  }
  return true;
}

std::string WatchReports::reportPathOf(const std::string& path) const {
  // The watch names every file as the watched folder, as given, and the names below it.
  const fs::path below = fs::path(path).lexically_relative(watchedFolder_);
  return (fs::path(reportFolder_) / below).string() + ".pdf";
}

bool WatchReports::write(const std::string& path, FileMeasurement& measurement,
                         std::string& error) {
  std::optional<measure::LoudnessHistory> timeline = timelineForReport(measurement, keepTimeline_);
  const std::string target = reportPathOf(path);
  std::error_code failure;
  fs::create_directories(fs::path(target).parent_path(), failure);
  if (failure) {
    error = "cannot make its folder: " + failure.message();
    return false;
  }
  return writer_.write(target, {fileReportOf(path, measurement, std::move(timeline), chosen_)},
                       error);
}

}  // namespace analyse
