#include "SharedPool.h"

#include <algorithm>
#include <mutex>

namespace pool {

TaskPool& sharedPool(unsigned workers) {
  static std::mutex making;
  static TaskPool* made = nullptr;  // never destroyed: see the header
  std::lock_guard lock(making);
  if (made == nullptr) {
    made = new TaskPool(std::max(workers, 1u));
  } else {
    made->growTo(workers);
  }
  return *made;
}

}  // namespace pool
