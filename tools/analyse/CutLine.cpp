#include "CutLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace analyse {

namespace {

// The byte at offset in the file behind fd. fd is usually open for writing only (the
// shell's >>), so the file is opened again for reading through /proc.
bool byteAt(int fd, off_t offset, char& byte) {
  if (::pread(fd, &byte, 1, offset) == 1) return true;
  const std::string again = "/proc/self/fd/" + std::to_string(fd);
  const int reader = ::open(again.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return false;
  const bool read = ::pread(reader, &byte, 1, offset) == 1;
  ::close(reader);
  return read;
}

}  // namespace

bool continuesCutLine(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // With O_APPEND every write lands at the end, whatever the offset says.
  const off_t next = (flags & O_APPEND) != 0 ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
  if (next <= 0) return false;
  char before = '\n';
  return byteAt(fd, next - 1, before) && before != '\n';
}

}  // namespace analyse
