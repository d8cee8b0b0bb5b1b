#include "HandleTable.h"

#include <atomic>

namespace engine {

std::uint32_t issueHandle() {
  static std::atomic<std::uint32_t> next{0};
  std::uint32_t handle = 0;
  while (handle == 0) handle = ++next;  // 0 means "none or failed"
  return handle;
}

}  // namespace engine
