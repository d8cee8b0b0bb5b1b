// The copies being written beside their originals, kept where a signal handler can reach them:
// a run stopped at once (a second Ctrl-C) removes them before it ends, so no copy is left
// behind. Fixed slots, no allocation, atomics only: every thread may add and drop copies, and
// removeAll() is async-signal-safe.
#pragma once

#include <cstddef>

namespace tags {

// Copies that may be pending at once: more than the most files a run tags at a time.
inline constexpr std::size_t kMaxPendingCopies = 512;

// Notes path (a copy just created); returns its slot, or -1 when every slot is taken or the
// path is too long to keep (the caller then does not write the copy).
int addPendingCopy(const char* path);

// The copy in slot is gone (renamed over its original, or removed): forget it.
void dropPendingCopy(int slot);

// Removes every pending copy from the disk. Async-signal-safe: only atomics and unlink(2).
void removeAllPendingCopies() noexcept;

}  // namespace tags
