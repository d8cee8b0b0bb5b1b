// A stream's length counted after its decoder has opened, beside the decoding instead of
// before it: what a decoder opened with LengthCount::Later (FfmpegDecoder.h) waits for. The
// count reads the file with a reader of its own (another container over the same open file),
// so it may run on one thread while the decoder decodes on another. It runs once, on
// whichever thread takes it first: a pool worker that is idle (runIfWaiting), or the thread
// that needs the length and finds the count not yet taken (wait). While it runs it vouches
// for a growing number of frames from the start, which the decoder's channel may read before
// the count is done (CountProgress::vouchedFrames).
//
// Threads: runIfWaiting(), wait(), waitFor(), done(), vouchedFrames() and stop() from any
// thread; the count itself runs on one thread at a time, and never takes the lock of the
// channel that waits for it. counted() is read after wait() has returned Error::None, which
// orders it after the count's writes (mutex_).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "LengthCache.h"
#include "audio/engine/EngineError.h"

namespace engine {

// What a count under way tells the thread that waits for it, and what that thread asks of it.
struct CountProgress {
  // Frames from the stream's start that the packets counted so far vouch for: the finished
  // count's length is at least this many (PacketTimeline::lengthVouchedFor). Only grows.
  std::atomic<std::int64_t> vouchedFrames{0};
  // Set to ask the count to give up soon (the measurement that needed it was stopped).
  std::atomic<bool> stopRequested{false};
};

class DeferredCount {
 public:
  // Counts the stream with a reader of its own, reporting into progress and giving up with
  // any error once progress.stopRequested is set; fills counted. Errors as the decoder's open.
  using Count = std::function<Error(CountProgress& progress, CountedLength& counted)>;

  explicit DeferredCount(Count count);
  DeferredCount(const DeferredCount&) = delete;
  DeferredCount& operator=(const DeferredCount&) = delete;

  // Runs the count on the calling thread unless another thread has taken it or it is done.
  void runIfWaiting();
  // Returns the count's error once it is done, running it on the calling thread when no
  // other thread has taken it; a count stopped on the way is run again here.
  Error wait();
  // Waits up to timeout for the count to be done; one that no thread has taken by then is
  // run on the calling thread. Returns whether it is done.
  bool waitFor(std::chrono::milliseconds timeout);
  bool done() const;
  // After wait() has returned Error::None: what the count found.
  const CountedLength& counted() const { return counted_; }

  std::int64_t vouchedFrames() const {
    return progress_.vouchedFrames.load(std::memory_order_relaxed);
  }
  // Asks a count under way to give up; one that gives up waits to be run again.
  void stop() { progress_.stopRequested.store(true, std::memory_order_relaxed); }

 private:
  enum class State { Waiting, Counting, Done };

  // Runs the count with mutex_ released around it; lock holds mutex_ before and after.
  void runLocked(std::unique_lock<std::mutex>& lock);

  const Count count_;
  CountProgress progress_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  State state_ = State::Waiting;
  Error error_ = Error::None;
  CountedLength counted_;
};

}  // namespace engine
