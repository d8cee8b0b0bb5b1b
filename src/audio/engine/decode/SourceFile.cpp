#include "SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace engine {

namespace {

std::int64_t modifiedNanosecondsOf(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Error SourceFile::open(const std::string& path) {
  path_ = path;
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
  modifiedNanoseconds_ = modifiedNanosecondsOf(st);
  return Error::None;
}

long long SourceFile::readAt(void* buffer, std::size_t size, std::int64_t offset) const {
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return static_cast<long long>(n);
  }
}

bool SourceFile::changedSinceOpen() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return true;
  return static_cast<long long>(st.st_size) != size_ ||
         modifiedNanosecondsOf(st) != modifiedNanoseconds_;
}

}  // namespace engine
