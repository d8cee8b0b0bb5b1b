#include "MeasureToEnd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "FrameDigest.h"
#include "LaterPart.h"

namespace engine {

namespace {

// While the channel waits for the later parts, progress is reported this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The later parts' ends, counted as they come.
struct PartsEnded {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;  // guarded by mutex
};

using LaterParts = std::vector<std::unique_ptr<LaterPart>>;

std::size_t partCount(std::int64_t frames, int sampleRate, unsigned threads) {
  const std::int64_t shortest = std::int64_t{sampleRate} * kMinPartSeconds;
  const std::int64_t fit = frames / std::max<std::int64_t>(shortest, 1);
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(fit, 1, std::clamp(threads, 1u, kMaxParts)));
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

// Another decoder of the channel's open file (never of its name, which a save by rename may
// have given to another file), when it gives the channel's frames; on a part's thread, while
// the channel reads on another.
std::unique_ptr<Decoder> secondDecoder(const Channel& channel) {
  DecoderOpenResult opened = channel.reopen();
  if (opened.decoder == nullptr) return nullptr;
  const AudioFormat& format = opened.decoder->format();
  // The file may have been written to since the channel opened it (the measurement then
  // fails as changed, but the part must not run past the channel's end meanwhile).
  if (format.sampleRate != channel.format().sampleRate ||
      format.channels != channel.format().channels ||
      opened.decoder->lengthFrames() != channel.lengthFrames()) {
    return nullptr;
  }
  return std::move(opened.decoder);
}

// Starts the parts after the first; stops at the first that cannot be started, the channel
// then reading on from there.
LaterParts startLaterParts(const Channel& channel, const LoudnessMeter& meter,
                           const std::vector<std::int64_t>& starts, std::int64_t meterAtFrom,
                           std::int64_t from, PartsEnded& ended) {
  LaterParts parts;
  const std::int64_t warmUp = channel.format().sampleRate / 2;  // frames: half a second
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto partMeter = LoudnessMeter::create(channel.format(), meter.parts());
    if (partMeter == nullptr) break;
    partMeter->startAt(meterAtFrom + starts[i] - from);
    const LaterPart::Span span{std::max<std::int64_t>(0, starts[i] - warmUp), starts[i],
                               i + 1 < starts.size() ? starts[i + 1] : channel.lengthFrames()};
    try {
      parts.push_back(std::make_unique<LaterPart>([&channel] { return secondDecoder(channel); },
                                                  std::move(partMeter), span,
                                                  [&ended] {
                                                    std::lock_guard lock(ended.mutex);
                                                    ++ended.count;
                                                    ended.changed.notify_all();
                                                  }));
    } catch (const std::system_error&) {
      break;  // no thread for it
    }
  }
  return parts;
}

// The later parts not yet joined, for counting progress.
using PartsAhead = std::span<const std::unique_ptr<LaterPart>>;

class Reader {
 public:
  Reader(Channel& channel, const MeasureProgress& progress)
      : channel_(channel),
        progress_(progress),
        from_(channel.readPosition()),
        pieceFrames_(std::max<std::size_t>(
            1, LaterPart::kPieceSamples / static_cast<std::size_t>(channel.format().channels))),
        piece_(pieceFrames_ * static_cast<std::size_t>(channel.format().channels)) {}

  std::int64_t from() const { return from_; }
  // Of the frames read just before frame `to` of the last readTo(), as LaterPart's digests.
  const FrameDigest& digestBeforeEnd() const { return beforeEnd_; }

  // Reads the channel on to frame `to` (its end when past it). False when progress stopped it.
  bool readTo(std::int64_t to, PartsAhead ahead) {
    to = std::min(to, channel_.lengthFrames());
    const std::int64_t checkedFrom = to - joinCheckFrames(channel_.format().sampleRate);
    const std::size_t channels = static_cast<std::size_t>(channel_.format().channels);
    beforeEnd_ = FrameDigest();
    for (std::int64_t at = channel_.readPosition(); at < to;) {
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::int64_t>(to - at, static_cast<std::int64_t>(pieceFrames_)));
      const std::size_t got = channel_.readFloat(piece_.data(), wanted);
      if (got == 0) break;  // someone else read the channel to its end
      addFramesWithin(beforeEnd_, piece_.data(), at, got, channels, checkedFrom, to);
      at += static_cast<std::int64_t>(got);
      if (!report(ahead)) return false;
    }
    return true;
  }

  // Waits until every later part has ended, reporting progress meanwhile. False when
  // progress stopped it.
  bool waitFor(const LaterParts& parts, PartsEnded& ended) {
    std::unique_lock lock(ended.mutex);
    while (ended.count < parts.size()) {
      ended.changed.wait_for(lock, kProgressInterval);
      lock.unlock();
      const bool goOn = report(parts);
      lock.lock();
      if (!goOn) return false;
    }
    return true;
  }

  // Never less than reported before: a part that is not appended is read again by the
  // channel, and the count waits for it rather than going back.
  bool report(PartsAhead ahead) {
    if (!progress_) return true;
    std::int64_t done = channel_.readPosition() - from_;
    for (const auto& part : ahead) done += part->framesDone();
    reported_ = std::max(reported_, done);
    return progress_(static_cast<std::uint64_t>(reported_) * channel_.bytesPerFrame(),
                     channel_.lengthBytes());
  }

 private:
  Channel& channel_;
  const MeasureProgress& progress_;
  const std::int64_t from_;
  const std::size_t pieceFrames_;
  std::vector<float> piece_;
  FrameDigest beforeEnd_;
  std::int64_t reported_ = 0;  // frames
};

// Appends part's meter to meter and hands the channel the part's decoder, which stands at
// the part's end, if the part was measured whole and its decoder gave the frames the channel
// gave before the join (`before`, over frames that held sound). The channel must stand at the
// part's start with every frame so far its decoder's, read by this call. False, changing
// nothing, when the part cannot be joined: the channel then reads it itself.
bool joinPart(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap, LaterPart& part,
              const FrameDigest& before) {
  if (channel.decoderGaveOut() || channel.readPosition() != part.span().start) return false;
  if (!part.finish() || !joinsAlike(before, part.digestBeforeStart())) return false;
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

// After the first part: each later part in turn is appended when it joins the frames before
// it; one that does not (a decoder that gave out or stands elsewhere, or silence at the join,
// where standing elsewhere cannot be told) is read by the channel, and the next is joined to
// what the channel read. False when progress stopped the reading.
bool joinOrReadParts(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap,
                     const LaterParts& parts, Reader& reader) {
  FrameDigest before = reader.digestBeforeEnd();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    LaterPart& part = *parts[i];
    if (joinPart(channel, meter, tap, part, before)) {
      before = part.digestBeforeEnd();
      continue;
    }
    if (!reader.readTo(part.span().end, PartsAhead(parts).subspan(i + 1))) return false;
    before = reader.digestBeforeEnd();
  }
  return true;
}

}  // namespace

MeasureOutcome measureToEnd(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap,
                            unsigned threads, const MeasureProgress& progress) {
  Reader reader(channel, progress);
  const std::int64_t length = channel.lengthFrames();
  const std::size_t count =
      channel.hasOnlyTap(&tap) && !channel.decoderGaveOut() && channel.resumesExactlyAfterRunIn()
          ? partCount(length - reader.from(), channel.format().sampleRate, threads)
          : 1;

  PartsEnded ended;
  LaterParts parts;
  if (count > 1) {
    tap.drain();  // the meter has then counted every frame before from
    const std::int64_t meterAtFrom = meter.framesMeasured();
    const auto starts = laterStarts(reader.from(), length, count, meterAtFrom, meter.stepFrames());
    parts = startLaterParts(channel, meter, starts, meterAtFrom, reader.from(), ended);
  }
  const std::int64_t firstEnd = parts.empty() ? length : parts.front()->span().start;
  // Stopped: the parts stop and are joined as they go.
  if (!reader.readTo(firstEnd, parts) || !reader.waitFor(parts, ended) ||
      !joinOrReadParts(channel, meter, tap, parts, reader)) {
    return MeasureOutcome::Stopped;
  }
  parts.clear();
  return reader.readTo(length, {}) ? MeasureOutcome::Ended : MeasureOutcome::Stopped;
}

}  // namespace engine
