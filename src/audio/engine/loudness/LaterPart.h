// One later part of a file, decoded and measured by a worker of the process's pool while the
// channel reads the parts before it (MeasureToEnd). It opens a decoder of its own, placed a
// run-in before the part so that the meter's filters and the interpolation settle on the
// frames just before it (and a lossy decoder has run in), and a meter of its own, placed
// where the meter of the part before will stand.
//
// Threads: the owner (the thread reading the channel) constructs it and reads framesDone();
// the worker that took the part calls run() once; stop(), claimedTo() and endAt() from any
// thread (the part's end and what its reading has claimed are guarded by endMutex_). After
// run() has returned (the owner learns so under the plan's lock), the owner alone uses the
// results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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

  // meter: placed by startAt() and fresh. sampleRate: the decoder's, in Hz.
  LaterPart(Opener open, std::unique_ptr<LoudnessMeter> meter, Span span, int sampleRate);
  LaterPart(const LaterPart&) = delete;
  LaterPart& operator=(const LaterPart&) = delete;

  // Opens the decoder, runs it in and measures the part, on the calling thread. Afterwards
  // measuredWhole() tells whether the whole part was measured: false when it was stopped
  // (by stop(), or by keepGoing, asked after each piece, returning false), the decoder could
  // not be opened or placed or gave out before the part's end, or memory ran out.
  void run(const std::function<bool()>& keepGoing = {});

  // After run(), or on the thread that runs it: where the part lies (its end as endAt() left
  // it).
  const Span& span() const { return span_; }
  // The decoder frame the part's reading has claimed up to: the end of the piece it reads now
  // (its warm-up's start before it began). Any thread.
  std::int64_t claimedTo() const;
  // Ends the part at frame `at`, before its planned end, so that another reader can measure
  // the rest: true when the part will end there. False, changing nothing, once the reading
  // has claimed any of the frames compared at a join there (the joinCheckFrames() before
  // `at`), or when `at` leaves the part less than those frames. Any thread.
  bool endAt(std::int64_t at);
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
  // Reads frames from `from` a piece at a time into use(piece, frames, first frame), each
  // piece ending at pieceEnd(first frame, most frames), until a piece would be empty; false
  // when the decoder gave out or the part was stopped.
  template <typename PieceEnd, typename Use>
  bool readRange(std::int64_t from, PieceEnd pieceEnd, const std::function<bool()>& keepGoing,
                 Use use);

  // The end of the next piece of the part proper to read from `from`, at most pieceFrames on
  // and never past the end endAt() may have set meanwhile, which is also put in end.
  std::int64_t claimPiece(std::int64_t from, std::int64_t pieceFrames, std::int64_t& end);

  const Opener open_;
  const std::int64_t checkFrames_;  // joinCheckFrames() at the decoder's rate
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<LoudnessMeter> meter_;
  mutable std::mutex endMutex_;  // guards span_.end and claimed_
  Span span_;
  std::int64_t claimed_ = 0;  // decoder frame
  std::atomic<std::int64_t> framesDone_{0};
  std::atomic<bool> stopping_{false};
  // Written by run(), read by the owner after it.
  bool whole_ = false;
  FrameDigest beforeStart_;
  FrameDigest beforeEnd_;
};

}  // namespace engine
