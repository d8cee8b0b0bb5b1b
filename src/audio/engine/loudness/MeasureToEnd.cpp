#include "MeasureToEnd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// Another decoder of the channel's file, when it gives the channel's frames; on a part's
// thread, while the channel reads on another.
std::unique_ptr<Decoder> secondDecoder(const Channel& channel) {
  DecoderOpenResult opened = channel.reopen();
  if (opened.decoder == nullptr) return nullptr;
  const AudioFormat& format = opened.decoder->format();
  // The file may have been replaced since the channel opened it.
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
  std::uint64_t digestBeforeEnd() const { return beforeEnd_.value(); }

  // Reads the channel on to frame `to` (its end when past it). False when progress stopped it.
  bool readTo(std::int64_t to, const LaterParts& parts) {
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
      if (!report(parts)) return false;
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
  bool report(const LaterParts& parts) {
    if (!progress_) return true;
    std::int64_t done = channel_.readPosition() - from_;
    for (const auto& part : parts) done += part->framesDone();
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

// Appends the leading parts measured whole whose decoders gave the same frames before the
// join as the part before, and hands the channel the decoder of the last of them, which
// stands where that part ends. The channel reads on from there. firstDigest: of the frames
// the channel read just before firstEnd.
void appendWholeParts(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap, LaterParts& parts,
                      std::int64_t firstEnd, std::uint64_t firstDigest) {
  // The first part's frames must all be the decoder's, read by this call alone.
  if (channel.decoderGaveOut() || channel.readPosition() != firstEnd) return;
  tap.drain();
  LaterPart* last = nullptr;
  std::uint64_t digestBefore = firstDigest;
  for (auto& part : parts) {
    if (!part->finish() || part->digestBeforeStart() != digestBefore) break;
    digestBefore = part->digestBeforeEnd();
    try {
      meter.append(std::move(part->meter()));
    } catch (const std::invalid_argument&) {
      break;  // the part's meter dropped a block for want of memory
    } catch (const std::bad_alloc&) {
      break;
    }
    last = part.get();
  }
  if (last != nullptr) channel.continueWith(last->takeDecoder(), firstEnd, last->span().end);
}

}  // namespace

MeasureOutcome measureToEnd(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap,
                            unsigned threads, const MeasureProgress& progress) {
  Reader reader(channel, progress);
  const std::int64_t length = channel.lengthFrames();
  const std::size_t count =
      channel.hasOnlyTap(&tap) && !channel.decoderGaveOut()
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
  if (!reader.readTo(firstEnd, parts) || !reader.waitFor(parts, ended)) {
    return MeasureOutcome::Stopped;  // the parts stop and are joined as they go
  }
  if (!parts.empty()) {
    appendWholeParts(channel, meter, tap, parts, firstEnd, reader.digestBeforeEnd());
  }
  parts.clear();
  return reader.readTo(length, parts) ? MeasureOutcome::Ended : MeasureOutcome::Stopped;
}

}  // namespace engine
