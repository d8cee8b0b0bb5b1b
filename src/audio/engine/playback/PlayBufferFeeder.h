// The decode-ahead thread: keeps every playing voice's buffer topped up, so the
// mixing thread finds its frames waiting instead of reading the file itself. The
// end syncs run on it (see MixerVoice).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Mixer.h"

namespace engine {

class PlayBufferFeeder {
 public:
  explicit PlayBufferFeeder(Mixer& mixer);
  ~PlayBufferFeeder();  // stops and joins the thread
  PlayBufferFeeder(const PlayBufferFeeder&) = delete;
  PlayBufferFeeder& operator=(const PlayBufferFeeder&) = delete;

  // Look at the buffers now rather than at the next round.
  void wake();
  // The same, from the feeder's own thread (an end sync), which needs no hold on the
  // feeder: it cannot be destroyed while its thread runs.
  static void goRoundAgainFromItsThread();
  // True on a feeder's thread (where the end syncs run): it cannot join itself.
  static bool onFeederThread();

 private:
  void run();

  Mixer& mixer_;
  std::mutex mutex_;  // guards woken_ and stop_ for the wait
  std::condition_variable wakeUp_;
  bool woken_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace engine
