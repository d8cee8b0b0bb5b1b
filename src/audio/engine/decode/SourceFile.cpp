#include "SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Error SourceFile::open(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and a
  // device could wait for its hardware. The kind is checked on the open descriptor
  // itself, so the path cannot be swapped for something else in between.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return Error::FileOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Error::FileOpen;
  // A regular file never blocks, but reads should not see EAGAIN either.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return Error::FileOpen;
  size_ = static_cast<long long>(st.st_size);
  return Error::None;
}

}  // namespace engine
