#include "MeasureToEnd.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "FrameDigest.h"
#include "LaterPart.h"
#include "PartPlan.h"
#include "audio/engine/decode/DeferredCount.h"

namespace engine {

namespace {

// While the channel waits for a later part, progress is reported this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How long the reading waits at a time when it has caught up with its channel's deferred count,
// and for a worker to take the count before counting on the reading thread itself.
constexpr auto kCaughtUpWait = std::chrono::milliseconds(1);
// Parts planned per thread allowed: more parts than threads, so that where the channel's
// straight reading meets the parts stolen from the far end, the last part it waits for is
// short.
constexpr std::int64_t kPartsPerThread = 4;
// The rest of a part split off for the channel's thread is at least this long: any shorter
// and the decoder it opens and warms up costs about what waiting for the worker would.
constexpr std::int64_t kShortestRestSeconds = 2;

std::size_t partCount(std::int64_t frames, int sampleRate, unsigned threads) {
  if (threads <= 1) return 1;
  const std::int64_t shortest = std::int64_t{sampleRate} * kMinPartSeconds;
  const std::int64_t fit = frames / std::max<std::int64_t>(shortest, 1);
  const std::int64_t most =
      std::min<std::int64_t>(kMaxParts, kPartsPerThread * static_cast<std::int64_t>(threads));
  return static_cast<std::size_t>(std::clamp<std::int64_t>(fit, 1, most));
}

// Where each part after the first starts: at even shares of the frames from..length, moved
// back onto the meter's step grid. meterAtFrom: the meter's frame count at frame from.
std::vector<std::int64_t> laterStarts(std::int64_t from, std::int64_t length, std::size_t count,
                                      std::int64_t meterAtFrom, std::int64_t step) {
  std::vector<std::int64_t> starts;
  const std::int64_t frames = length - from;
  for (std::size_t i = 1; i < count; ++i) {
    const std::int64_t even =
        meterAtFrom + frames * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(count);
    starts.push_back(from + even / step * step - meterAtFrom);
  }
  return starts;
}

class Reader {
 public:
  Reader(Channel& channel, const MeasureProgress& progress)
      : channel_(channel),
        progress_(progress),
        from_(channel.readPosition()),
        pieceFrames_(std::max<std::size_t>(
            1, LaterPart::kPieceSamples / static_cast<std::size_t>(channel.format().channels))) {}

  std::int64_t from() const { return from_; }
  // Of the frames read just before frame `to` of the last readTo(), as LaterPart's digests.
  const FrameDigest& digestBeforeEnd() const { return beforeEnd_; }
  // Progress counts what the workers measured of the parts from index `from` of plan on.
  void countAhead(PartPlan* plan, std::size_t from) {
    plan_ = plan;
    aheadFrom_ = from;
  }

  // Reads the channel on to frame `to` (its end when past it). False when progress stopped it.
  bool readTo(std::int64_t to) {
    to = std::min(to, channel_.lengthFrames());
    const std::int64_t checkedFrom = to - joinCheckFrames(channel_.format().sampleRate);
    const std::size_t channels = static_cast<std::size_t>(channel_.format().channels);
    beforeEnd_ = FrameDigest();
    for (std::int64_t at = channel_.readPosition(); at < to;) {
      float* piece = pieceOf(pieceFrames_ * channels);
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::int64_t>(to - at, static_cast<std::int64_t>(pieceFrames_)));
      const std::size_t got = channel_.readFloat(piece, wanted);
      if (got == 0) break;  // someone else read the channel to its end
      addFramesWithin(beforeEnd_, piece, at, got, channels, checkedFrom, to);
      at += static_cast<std::int64_t>(got);
      if (!report()) return false;
    }
    return true;
  }

  // Reads the channel on while its deferred count runs (on a pool worker, or on this thread
  // when none has taken it by the time the reading needs the length), as far as the count
  // vouches for. False when progress stopped it.
  bool readWhileCounting(DeferredCount& count) {
    const std::size_t channels = static_cast<std::size_t>(channel_.format().channels);
    const auto pieceLength = static_cast<std::int64_t>(pieceFrames_);
    while (!count.done()) {
      if (channel_.readPosition() + pieceLength > count.vouchedFrames()) {
        // Caught up with the count (or no worker has taken it yet): wait a little for it.
        count.waitFor(kCaughtUpWait);
      } else if (channel_.readFloat(pieceOf(pieceFrames_ * channels), pieceFrames_) == 0) {
        break;
      }
      if (!report()) return false;
    }
    return true;
  }

  // Waits until the worker that took part i is done with it, reporting progress meanwhile.
  // False when progress stopped it.
  bool waitFor(PartPlan& plan, std::size_t i) {
    std::unique_lock lock(plan.mutex);
    while (!plan.parts[i].ended) {
      plan.partEnded.wait_for(lock, kProgressInterval);
      lock.unlock();
      const bool goOn = report();
      lock.lock();
      if (!goOn) return false;
    }
    return true;
  }

  // Never less than reported before: a part that is not appended is read again by the
  // channel, and the count waits for it rather than going back.
  bool report() {
    if (!progress_) return true;
    std::int64_t done = channel_.readPosition() - from_;
    if (plan_ != nullptr) done += framesDoneFrom(*plan_, aheadFrom_);
    reported_ = std::max(reported_, done);
    // A length still being counted is reported as 0, as MeasureProgress says.
    return progress_(static_cast<std::uint64_t>(reported_) * channel_.bytesPerFrame(),
                     channel_.lengthCounted() ? channel_.lengthBytes() : 0);
  }

 private:
  // This thread's piece of samples, kept from file to file so that a measurement allocates
  // no buffer. It only ever grows, and is asked for afresh after each report (whose progress
  // function may measure another file on this thread).
  static float* pieceOf(std::size_t samples) {
    thread_local std::vector<float> piece;
    if (piece.size() < samples) piece.resize(samples);
    return piece.data();
  }

  Channel& channel_;
  const MeasureProgress& progress_;
  const std::int64_t from_;
  const std::size_t pieceFrames_;
  FrameDigest beforeEnd_;
  std::int64_t reported_ = 0;  // frames
  PartPlan* plan_ = nullptr;
  std::size_t aheadFrom_ = 0;
};

// Appends part's meter to meter and hands the channel the part's decoder, which stands at
// the part's end, if the part was measured whole and its decoder gave the frames the channel
// gave before the join (`before`, over frames that held sound). The channel must stand at the
// part's start with every frame so far its decoder's, read by this call. False, changing
// nothing, when the part cannot be joined: the channel then reads it itself.
bool joinPart(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap, LaterPart& part,
              const FrameDigest& before) {
  if (channel.decoderGaveOut() || channel.readPosition() != part.span().start) return false;
  if (!part.measuredWhole() || !joinsAlike(before, part.digestBeforeStart())) return false;
  std::unique_ptr<Decoder> decoder = part.takeDecoder();
  if (decoder == nullptr) return false;
  tap.drain();  // the meter has then counted every frame up to the join
  try {
    meter.append(std::move(part.meter()));
  } catch (const std::invalid_argument&) {
    return false;  // the part's meter dropped a block for want of memory
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The part's frames are counted now, so it is never read again, even should the channel
  // have been read meanwhile by another caller and refuse the decoder.
  channel.continueWith(std::move(decoder), part.span().start, part.span().end);
  return true;
}

// The plan of the later parts, each starting on the meter's step grid, with a warm-up of
// the join check and the codec's run-in before it.
std::shared_ptr<PartPlan> planParts(const Channel& channel, const LoudnessMeter& meter,
                                    std::int64_t from, std::size_t count, unsigned threads) {
  auto plan = std::make_shared<PartPlan>();
  plan->channel = &channel;
  plan->format = channel.format();
  plan->meterParts = meter.parts();
  plan->workersAllowed = threads - 1;
  const std::int64_t meterAtFrom = meter.framesMeasured();
  const auto starts =
      laterStarts(from, channel.lengthFrames(), count, meterAtFrom, meter.stepFrames());
  const std::int64_t warmUp = joinCheckFrames(channel.format().sampleRate) + channel.runInFrames();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    PlannedPart& planned = plan->parts.emplace_back();
    planned.span = {std::max<std::int64_t>(0, starts[i] - warmUp), starts[i],
                    i + 1 < starts.size() ? starts[i + 1] : channel.lengthFrames()};
    planned.meterStart = meterAtFrom + starts[i] - from;
  }
  return plan;
}

// Appends part, when given and it joins where the channel stands, else reads the channel on
// to frame end. before: the digest of the frames before where the channel stands, moved on.
// False when progress stopped the reading.
bool joinOrRead(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap, Reader& reader,
                LaterPart* part, std::int64_t end, FrameDigest& before) {
  if (part != nullptr && joinPart(channel, meter, tap, *part, before)) {
    before = part->digestBeforeEnd();
    return reader.report();  // the channel stands at the part's end
  }
  if (!reader.readTo(end)) return false;
  before = reader.digestBeforeEnd();
  return true;
}

// The rest of a part split off for the channel's thread (measureRestHere).
struct Rest {
  std::int64_t end = 0;             // decoder frames: the part's end before the split
  std::unique_ptr<LaterPart> part;  // measured here; null when it could not be made
};

// When the channel's reading comes to part i while a worker still measures it: ends the
// worker's part early and measures the rest on this thread meanwhile, so that neither waits
// for the other at the end of the file. Nothing when the worker is too near the part's end
// for that to pay. stopped is set when progress stopped the rest's measuring.
std::optional<Rest> measureRestHere(PartPlan& plan, std::size_t i, const Channel& channel,
                                    const LoudnessMeter& meter, Reader& reader, bool& stopped) {
  LaterPart* part = nullptr;
  PlannedPart* planned = nullptr;
  {
    std::lock_guard lock(plan.mutex);
    planned = &plan.parts[i];
    if (planned->ended || planned->part == nullptr) return std::nullopt;
    part = planned->part.get();  // kept by the plan until it closes
  }
  const int rate = channel.format().sampleRate;
  RestSplit split;
  split.start = planned->span.start;
  split.end = planned->span.end;
  split.claimed = part->claimedTo();
  split.warmUp = joinCheckFrames(rate) + channel.runInFrames();
  split.step = meter.stepFrames();
  split.checked = joinCheckFrames(rate);
  split.shortestRest = std::int64_t{rate} * kShortestRestSeconds;
  const std::int64_t at = restSplitPoint(split);
  if (at == 0 || !part->endAt(at)) return std::nullopt;
  Rest rest;
  rest.end = split.end;
  rest.part = makePart(plan, {std::max<std::int64_t>(0, at - split.warmUp), at, split.end},
                       planned->meterStart + (at - split.start));
  if (rest.part != nullptr) {
    rest.part->run([&reader, &stopped] {
      stopped = !reader.report();
      return !stopped;
    });
  }
  return rest;
}

// Reads the channel from where it stands, the later parts offered to the pool. The channel
// reads every part no worker took; a part a worker took is appended when it joins the frames
// before it; one that does not (a decoder that gave out or stands elsewhere, or silence at
// the join, where standing elsewhere cannot be told) is read by the channel, and the next is
// joined to what the channel read. A part still measured when the channel comes to it has its
// rest measured on this thread meanwhile (measureRestHere), joined or read the same way.
// False when progress stopped the reading.
bool readInParts(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap, Reader& reader,
                 pool::TaskPool& workers, std::size_t count, unsigned threads) {
  tap.drain();  // the meter has then counted every frame before where the channel stands
  const auto plan = planParts(channel, meter, channel.readPosition(), count, threads);
  PlanCloser closer(*plan);
  offerParts(workers, plan);
  reader.countAhead(plan.get(), 0);
  if (!reader.readTo(plan->parts.front().span.start)) return false;
  FrameDigest before = reader.digestBeforeEnd();
  for (std::size_t i = 0; i < plan->parts.size(); ++i) {
    PlannedPart& planned = plan->parts[i];
    reader.countAhead(plan.get(), i + 1);
    if (takeForChannel(*plan, i)) {
      if (!reader.readTo(planned.span.end)) return false;
      before = reader.digestBeforeEnd();
      continue;
    }
    bool stopped = false;
    std::optional<Rest> rest = measureRestHere(*plan, i, channel, meter, reader, stopped);
    if (stopped || !reader.waitFor(*plan, i)) return false;
    // Once ended, the part is the reader's alone: its end is where the worker stopped.
    LaterPart* part = planned.part.get();
    const std::int64_t end = part != nullptr ? part->span().end : planned.span.end;
    if (!joinOrRead(channel, meter, tap, reader, part, end, before)) return false;
    if (rest && !joinOrRead(channel, meter, tap, reader, rest->part.get(), rest->end, before)) {
      return false;
    }
  }
  return true;
}

// Offers the channel's deferred count to the pool, when a worker is idle to take it, and reads
// the channel meanwhile, until the count is done. False when progress stopped the reading: the
// count is then asked to stop, and whoever needs the length later counts it again.
bool readBesideCount(Channel& channel, pool::TaskPool& workers, Reader& reader) {
  const std::shared_ptr<DeferredCount> count = channel.deferredCount();
  // With every worker busy (a batch's other files), nobody would take the count before the
  // reading needs it: it is counted at once, on this thread, as at an open.
  if (count == nullptr || !workers.hasIdleWorker()) return true;
  try {
    workers.submit([count] { count->runIfWaiting(); });
  } catch (const std::bad_alloc&) {
    return true;  // counted on this thread when the length is asked for
  }
  if (reader.readWhileCounting(*count)) return true;
  count->stop();
  return false;
}

}  // namespace

MeasureOutcome measureToEnd(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap,
                            unsigned threads, pool::TaskPool* workers,
                            const MeasureProgress& progress) {
  Reader reader(channel, progress);
  const bool inParts = workers != nullptr && threads > 1 && channel.hasOnlyTap(&tap) &&
                       channel.resumesExactlyAfterRunIn();
  if (inParts && !channel.lengthCounted() && !readBesideCount(channel, *workers, reader)) {
    return MeasureOutcome::Stopped;
  }
  const std::int64_t length = channel.lengthFrames();
  const std::size_t count =
      inParts && !channel.decoderGaveOut()
          ? partCount(length - channel.readPosition(), channel.format().sampleRate, threads)
          : 1;
  if (count > 1 && !readInParts(channel, meter, tap, reader, *workers, count, threads)) {
    return MeasureOutcome::Stopped;
  }
  reader.countAhead(nullptr, 0);
  return reader.readTo(length) ? MeasureOutcome::Ended : MeasureOutcome::Stopped;
}

}  // namespace engine
