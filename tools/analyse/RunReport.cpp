#include "RunReport.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ReportFiles.h"
#include "text/Utf16.h"

namespace analyse {

RunReport::RunReport(std::string path, bool keepTimeline,
                     std::vector<verdict::Specification> chosen, bool drawAsTheyCome)
    : path_(std::move(path)),
      keepTimeline_(keepTimeline),
      chosen_(std::move(chosen)),
      drawAsTheyCome_(drawAsTheyCome) {}

bool RunReport::folderWritable(std::string& error) const {
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  if (folder.empty()) folder = ".";
  if (text::utf16ToUtf8(text::utf8ToUtf16(path_)) != path_) {
    error = "its name is not UTF-8";
    return false;
  }
  std::error_code failure;
  if (std::filesystem::is_directory(path_, failure)) {
    error = "it is a folder";
    return false;
  }
  if (!std::filesystem::is_directory(folder, failure)) {
    error = "the folder " + folder.string() + " does not exist";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "the folder " + folder.string() + " cannot be written to: " + std::strerror(errno);
    return false;
  }
  return true;
}

void RunReport::take(report::FileReport file) {
  if (!anyTaken_) {
    anyTaken_ = true;
    // A report that cannot be drawn so is collected and drawn at the end, which says what
    // keeps it from being written, if anything does.
    std::string laterToWrite;
    drawAsTheyCome_ = drawAsTheyCome_ && writer_.open(path_, laterToWrite);
  }
  if (drawAsTheyCome_) {
    writer_.add(std::move(file));
  } else {
    files_.push_back(std::move(file));
  }
}

void RunReport::add(const std::string& path, FileMeasurement& measurement) {
  writer_.prepare();
  take(fileReportOf(path, measurement, timelineForReport(measurement, keepTimeline_), chosen_));
}

void RunReport::addFailure(const std::string& path, const std::string& error) {
  report::FileReport file;
  file.fileName = path;
  file.failure = error;
  take(std::move(file));
}

bool RunReport::write(std::string& error) {
  if (anyTaken_ && drawAsTheyCome_) return writer_.close(error);
  return writer_.write(path_, files_, error);
}

}  // namespace analyse
