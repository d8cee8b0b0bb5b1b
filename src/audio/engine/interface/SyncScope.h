// Which channel's end sync the calling thread is running. The engine runs the end syncs on its
// decode-ahead thread; a move, play, stop or free made from inside one goes to the engine's
// entry for that case. Each thread has its own mark: nothing here is shared between threads.
#pragma once

#include <utility>

#include "audio/BASS.h"

namespace engine::interface {

// The channel whose sync procedure this thread is running, 0 when none.
inline thread_local DWORD syncRunningFor = 0;

// Marks the thread as running channel's sync procedure for the scope's life.
class SyncScope {
 public:
  explicit SyncScope(DWORD channel) : outer_(std::exchange(syncRunningFor, channel)) {}
  ~SyncScope() { syncRunningFor = outer_; }
  SyncScope(const SyncScope&) = delete;
  SyncScope& operator=(const SyncScope&) = delete;

 private:
  const DWORD outer_;
};

inline bool insideSync() { return syncRunningFor != 0; }
inline bool insideOwnSync(DWORD channel) { return syncRunningFor == channel; }

}  // namespace engine::interface
