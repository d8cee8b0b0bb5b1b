#include "WriterCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace analyse {

Writers writersOf(const std::string& path) {
  [[maybe_unused]] static const bool noticeIgnored = std::signal(SIGIO, SIG_IGN) != SIG_ERR;
  // Non-blocking, so a file another process holds a write lease on does not stall the watch.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Writers::Unknown;
  Writers writers = Writers::None;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    writers = errno == EAGAIN ? Writers::Some : Writers::Unknown;
  }
  ::close(fd);
  return writers;
}

}  // namespace analyse
