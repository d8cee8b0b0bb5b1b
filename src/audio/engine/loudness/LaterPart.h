// One later part of a file, decoded and measured on a thread of its own while the channel
// reads the parts before it (MeasureToEnd). It opens a decoder of its own, placed half a
// second before the part so that the meter's filters and the interpolation settle on the
// frames just before it (and a lossy decoder has run in), and a meter of its own, placed
// where the meter of the part before will stand.
//
// Threads: the owner constructs it, reads framesDone(), stops and finishes it; the part's
// thread alone opens and uses the decoder and uses the meter until finish() has joined it,
// the owner after.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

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
  // cannot. Called on the part's thread.
  using Opener = std::function<std::unique_ptr<Decoder>()>;

  // Starts the part's thread, which opens its decoder and calls ended() (on that thread)
  // once it stops. meter: placed by startAt() and fresh. Throws std::system_error when no
  // thread can be started.
  LaterPart(Opener open, std::unique_ptr<LoudnessMeter> meter, Span span,
            std::function<void()> ended);
  // Stops the thread if it still runs and waits for it.
  ~LaterPart();
  LaterPart(const LaterPart&) = delete;
  LaterPart& operator=(const LaterPart&) = delete;

  const Span& span() const { return span_; }
  // Frames of the part measured so far; any thread.
  std::int64_t framesDone() const { return framesDone_.load(std::memory_order_relaxed); }
  // Asks the thread to stop after the piece it is on; any thread.
  void stop() { stopping_.store(true, std::memory_order_relaxed); }

  // Waits for the thread. True when the whole part was measured: false when it was stopped,
  // the decoder could not be opened or placed or gave out before the part's end, or memory
  // ran out.
  bool finish();
  // After finish(): the meter, to be appended, and the decoder, standing at the part's end
  // when the part was measured whole.
  LoudnessMeter& meter() { return *meter_; }
  std::unique_ptr<Decoder> takeDecoder() { return std::move(decoder_); }
  // After finish(): digests of the joinCheckFrames() frames this part's decoder gave just
  // before its start (in the warm-up) and just before its end, to be matched against the
  // part before and the part after.
  const FrameDigest& digestBeforeStart() const { return beforeStart_; }
  const FrameDigest& digestBeforeEnd() const { return beforeEnd_; }

 private:
  void run();
  // Reads frames [from, to) a piece at a time into use(piece, frames, first frame); false
  // when the decoder gave out or the part was stopped.
  template <typename Use>
  bool readRange(std::int64_t from, std::int64_t to, Use use);

  const Opener open_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<LoudnessMeter> meter_;
  const Span span_;
  const std::function<void()> ended_;
  std::atomic<std::int64_t> framesDone_{0};
  std::atomic<bool> stopping_{false};
  // Written by the part's thread, read after the join.
  bool whole_ = false;
  FrameDigest beforeStart_;
  FrameDigest beforeEnd_;
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace engine
