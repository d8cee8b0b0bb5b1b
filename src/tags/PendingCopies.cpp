/*
 * Keeps paths in a static table where each slot's atomic state, going from free to filling to held
 * and back, tells adding threads and the removal which paths they may use.
 */
#include "PendingCopies.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tags {

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
// A lock taken inside a signal handler could deadlock with the thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[kMaxPendingCopies];

}  // namespace

int addPendingCopy(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < kMaxPendingCopies; ++i) {
    int expected = kFree;
    // The exchange lets one thread alone claim a free slot.
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(slots[i].path, path, length + 1);
      // Marked held only once the path and its NUL are in place, as removal skips slots still
      // filling.
      slots[i].state.store(kHeld);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void dropPendingCopy(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < kMaxPendingCopies) {
    slots[slot].state.store(kFree);
  }
}

void removeAllPendingCopies() noexcept {
  for (Slot& slot : slots) {
    if (slot.state.load() == kHeld) ::unlink(slot.path);
  }
}

}  // namespace tags
