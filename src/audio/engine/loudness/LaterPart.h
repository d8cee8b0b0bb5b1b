// One later part of a file, decoded and measured by a worker of the process's pool while the
// channel reads the parts before it (MeasureToEnd). It opens a decoder of its own, placed a
// run-in before the part so that the meter's filters and the interpolation settle on the
// frames just before it (and a lossy decoder has run in), and a meter of its own, placed
// where the meter of the part before will stand.
//
// Threads: the owner (the thread reading the channel) constructs it and reads framesDone();
// the worker that took the part calls run() once; stop() from any thread. After run() has
// returned (the owner learns so under the plan's lock), the owner alone uses the results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "FrameDigest.h"
#include "LoudnessMeter.h"
#include "audio/engine/decode/Decoder.h"

namespace engine {

class LaterPart {
 public:
  // Samples per piece read, here and by the channel beside it: the size the window has always
  // read, some 80 KB.
  static constexpr std::size_t kPieceSamples = 20000;

  // Decoder frames: the warm-up runs from warmUpFrom to start, the part from start to end.
  struct Span {
    std::int64_t warmUpFrom = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
  };

  // Opens another decoder of the file, giving the frames the channel gives; null when it
  // cannot. Called by run().
  using Opener = std::function<std::unique_ptr<Decoder>()>;

  // meter: placed by startAt() and fresh.
  LaterPart(Opener open, std::unique_ptr<LoudnessMeter> meter, Span span);
  LaterPart(const LaterPart&) = delete;
  LaterPart& operator=(const LaterPart&) = delete;

  // Opens the decoder, runs it in and measures the part, on the calling thread. Afterwards
  // measuredWhole() tells whether the whole part was measured: false when it was stopped,
  // the decoder could not be opened or placed or gave out before the part's end, or memory
  // ran out.
  void run();

  const Span& span() const { return span_; }
  // Frames of the part measured so far; any thread.
  std::int64_t framesDone() const { return framesDone_.load(std::memory_order_relaxed); }
  // Asks run() to stop after the piece it is on; any thread.
  void stop() { stopping_.store(true, std::memory_order_relaxed); }

  // After run():
  bool measuredWhole() const { return whole_; }
  // The meter, to be appended, and the decoder, standing at the part's end when the part
  // was measured whole.
  LoudnessMeter& meter() { return *meter_; }
  std::unique_ptr<Decoder> takeDecoder() { return std::move(decoder_); }
  // Digests of the joinCheckFrames() frames this part's decoder gave just before its start
  // (in the warm-up) and just before its end, to be matched against the part before and the
  // part after.
  const FrameDigest& digestBeforeStart() const { return beforeStart_; }
  const FrameDigest& digestBeforeEnd() const { return beforeEnd_; }

 private:
  // Reads frames [from, to) a piece at a time into use(piece, frames, first frame); false
  // when the decoder gave out or the part was stopped.
  template <typename Use>
  bool readRange(std::int64_t from, std::int64_t to, Use use);

  const Opener open_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<LoudnessMeter> meter_;
  const Span span_;
  std::atomic<std::int64_t> framesDone_{0};
  std::atomic<bool> stopping_{false};
  // Written by run(), read by the owner after it.
  bool whole_ = false;
  FrameDigest beforeStart_;
  FrameDigest beforeEnd_;
};

}  // namespace engine
