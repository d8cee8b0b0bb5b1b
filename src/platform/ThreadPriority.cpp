#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

bool lowerThisThreadPriority(int steps) {
  const auto self = static_cast<id_t>(gettid());
  errno = 0;  // -1 is a nice value as well as the failure
  const int nice = getpriority(PRIO_PROCESS, self);
  if (nice == -1 && errno != 0) return false;
  return setpriority(PRIO_PROCESS, self, std::min(nice + steps, 19)) == 0;
}

}  // namespace platform
