// A file being written that has no name until it is complete: an unnamed file in the target's
// folder (O_TMPFILE), linked and renamed over the target by publish(); where the file system
// has no unnamed files, a hidden name beside the target. Whatever has not been published is
// gone when the object is: an unnamed file on any exit of the process, a hidden one removed by
// the destructor. Qt-free (POSIX). One thread owns a PendingFile.
#pragma once

#include <string>

namespace measure {

class PendingFile {
 public:
  // Opens the file for reading and writing (a tag writer reads what it changes); fd() is negative
  // when it cannot be made (errno says why).
  explicit PendingFile(std::string target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }

  // Flushes the file to the disk and gives it the target's name, replacing what was there;
  // false with errno's words in error.
  bool publish(std::string& error);

 private:
  std::string target_;
  std::string named_;  // the hidden name while it has one
  int fd_ = -1;
};

}  // namespace measure
