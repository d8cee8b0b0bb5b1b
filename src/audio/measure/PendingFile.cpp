#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace measure {

namespace {

namespace fs = std::filesystem;

bool failed(std::string& error) {
  error = std::strerror(errno);
  return false;
}

// A hidden name beside target, ".NAME" + tail.
std::string hiddenBeside(const std::string& target, const std::string& tail) {
  const fs::path path(target);
  return (path.parent_path() / ("." + path.filename().string() + tail)).string();
}

}  // namespace

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
  const std::string folder = fs::path(target_).parent_path().string();
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd_ >= 0) return;
  std::string pattern = hiddenBeside(target_, ".XXXXXX");
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  named_ = pattern;
  ::fchmod(fd_, 0644);  // as a file the user made, not mkstemp's owner-only mode
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!named_.empty()) ::unlink(named_.c_str());
}

bool PendingFile::publish(std::string& error) {
  if (::fsync(fd_) != 0) return failed(error);
  if (named_.empty()) {
    // Linked under a hidden name first: linkat cannot replace an older file, rename can.
    named_ = hiddenBeside(target_, ".part" + std::to_string(::getpid()));
    ::unlink(named_.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      named_.clear();
      return failed(error);
    }
  }
  if (::rename(named_.c_str(), target_.c_str()) != 0) return failed(error);
  named_.clear();
  return true;
}

}  // namespace measure
