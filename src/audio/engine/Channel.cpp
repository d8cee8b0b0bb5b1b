#include "Channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/decode/SpeakerTable.h"

namespace engine {

namespace {

std::int16_t toInt16(float sample) {
  const float scaled = sample * 32768.0f;
  if (!(scaled > -32768.0f)) return -32768;  // NaN lands here too
  if (scaled >= 32767.0f) return 32767;
  return static_cast<std::int16_t>(std::lrintf(scaled));
}

std::uint32_t peakOf(float magnitude) {
  if (!(magnitude < 1.0f)) return 32768;  // full scale, above, or NaN
  return static_cast<std::uint32_t>(std::lrintf(magnitude * 32768.0f));
}

// The one answer to "which speaker is this channel": the decoder's layout where it gave one,
// the usual order for the count where it did not. The weighting and the fold-down both read it.
AudioFormat withSpeakersNamed(AudioFormat format) {
  format.speakers = speakersForWeighting(format);
  return format;
}

}  // namespace

std::uint32_t levelOf(const float* frames, std::size_t frameCount, int channels) {
  float left = 0.0f;
  float right = 0.0f;
  bool leftNaN = false;
  bool rightNaN = false;
  const std::size_t stride = static_cast<std::size_t>(channels);
  const std::size_t rightOffset = channels > 1 ? 1 : 0;
  // Written so the compiler can vectorise it: plain maxima, NaN tracked on the side.
  for (std::size_t i = 0; i < frameCount; ++i) {
    const float l = std::fabs(frames[i * stride]);
    const float r = std::fabs(frames[i * stride + rightOffset]);
    left = l > left ? l : left;
    right = r > right ? r : right;
    leftNaN |= l != l;
    rightNaN |= r != r;
  }
  return peakOf(leftNaN ? NAN : left) | (peakOf(rightNaN ? NAN : right) << 16);
}

Channel::Channel(std::unique_ptr<Decoder> decoder, const ChannelOptions& options, Reopener reopen,
                 std::shared_ptr<const SourceFile> file)
    : decoder_(std::move(decoder)),
      options_(options),
      format_(withSpeakersNamed(decoder_->format())),
      encoding_(decoder_->encoding()),
      lengthFrames_(decoder_->lengthFrames()),
      bytesPerFrame_(static_cast<std::uint32_t>(format_.channels) *
                     (options.floatSamples ? 4u : 2u)),
      reopen_(std::move(reopen)),
      file_(std::move(file)),
      damage_(decoder_->damageLog()) {
  pendingCount_ = decoder_->deferredCount();
}

std::int64_t Channel::lengthFrames() const {
  const std::int64_t known = lengthFrames_.load(std::memory_order_acquire);
  if (known != Decoder::kLengthNotCounted) return known;
  std::lock_guard lock(mutex_);
  return lengthLocked();
}

// Waits holding the lock: the count reads with a stream of its own and never takes it.
std::int64_t Channel::lengthLocked() const {
  const std::int64_t known = lengthFrames_.load(std::memory_order_relaxed);
  if (known != Decoder::kLengthNotCounted) return known;
  const Error error = pendingCount_->wait();
  std::int64_t length = position_;  // a failed count ends the channel where it stands
  if (error == Error::None) {
    decoder_->takeDeferredCount();
    length = decoder_->lengthFrames();
  } else {
    lengthError_ = error;
  }
  pendingCount_.reset();
  lengthFrames_.store(length, std::memory_order_release);
  return length;
}

std::shared_ptr<DeferredCount> Channel::deferredCount() const {
  std::lock_guard lock(mutex_);
  return pendingCount_;
}

Error Channel::lengthError() const {
  std::lock_guard lock(mutex_);
  return lengthError_;
}

std::int64_t Channel::readPosition() const {
  std::lock_guard lock(mutex_);
  return position_;
}

bool Channel::atEnd() const {
  std::lock_guard lock(mutex_);
  return position_ >= lengthLocked();
}

bool Channel::setReadPosition(std::int64_t frame) {
  std::lock_guard lock(mutex_);
  const std::int64_t length = lengthLocked();
  if (frame < 0 || frame > length) return false;
  if (frame == position_) return true;
  if (frame < length && !decoder_->seek(frame)) return false;
  position_ = frame;
  return true;
}

std::size_t Channel::readFloat(float* out, std::size_t maxFrames) {
  std::lock_guard lock(mutex_);
  return readFloatLocked(out, maxFrames);
}

std::size_t Channel::readFloatLocked(float* out, std::size_t maxFrames) {
  // While a deferred count runs, what it vouches for is read at once; more waits for it.
  std::int64_t end = lengthFrames_.load(std::memory_order_relaxed);
  if (end == Decoder::kLengthNotCounted) {
    end = pendingCount_->vouchedFrames();
    if (position_ + static_cast<std::int64_t>(maxFrames) > end) end = lengthLocked();
  }
  const std::int64_t left = end - position_;
  std::size_t wanted = static_cast<std::size_t>(std::max<std::int64_t>(
      0, std::min<std::int64_t>(left, static_cast<std::int64_t>(maxFrames))));
  if (wanted == 0) return 0;
  const std::size_t channels = static_cast<std::size_t>(format_.channels);
  std::size_t got = decoder_->read(out, wanted);
  if (got < wanted) {
    // The silence after a decoder that gave out runs to the counted end; after a failed
    // count nothing more is delivered (the channel has ended where it stood).
    const std::int64_t length = lengthLocked();
    if (lengthError_ != Error::None) return 0;
    wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(
        length - position_, static_cast<std::int64_t>(got), static_cast<std::int64_t>(wanted)));
    decoderGaveOut_ = true;
    const std::int64_t silentFrom = position_ + static_cast<std::int64_t>(got);
    damage_->failedFrame(silentFrom, length - silentFrom);
    std::fill(out + got * channels, out + wanted * channels, 0.0f);
    got = wanted;
  }
  position_ += static_cast<std::int64_t>(got);
  for (const auto& tap : taps_) tap->process(out, got);
  return got;
}

std::uint32_t Channel::readBytes(void* out, std::uint32_t maxBytes) {
  const std::size_t frames = maxBytes / bytesPerFrame_;
  if (frames == 0) return 0;
  std::lock_guard lock(mutex_);
  if (deliversFloat()) {
    return static_cast<std::uint32_t>(readFloatLocked(static_cast<float*>(out), frames) *
                                      bytesPerFrame_);
  }
  // Converted a piece at a time, so the scratch stays small whatever the caller asks for.
  const std::size_t channels = static_cast<std::size_t>(format_.channels);
  auto* samples = static_cast<std::int16_t*>(out);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t wanted = std::min(frames - done, kScratchFrames);
    float* scratch = scratchFor(wanted);
    const std::size_t got = readFloatLocked(scratch, wanted);
    for (std::size_t i = 0; i < got * channels; ++i) {
      samples[done * channels + i] = toInt16(scratch[i]);
    }
    done += got;
    if (got < wanted) break;
  }
  return static_cast<std::uint32_t>(done * bytesPerFrame_);
}

std::uint32_t Channel::readLevel(bool& ended) {
  const std::size_t frames =
      static_cast<std::size_t>(std::max(1L, std::lround(format_.sampleRate * 0.02)));
  std::lock_guard lock(mutex_);
  // A piece at a time, keeping the louder of each side, so that 20 ms of many channels
  // at a high rate needs no scratch of that size.
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t wanted = std::min(frames - done, kScratchFrames);
    float* scratch = scratchFor(wanted);
    const std::size_t got = readFloatLocked(scratch, wanted);
    const std::uint32_t level = levelOf(scratch, got, format_.channels);
    left = std::max(left, level & 0xFFFF);
    right = std::max(right, level >> 16);
    done += got;
    if (got < wanted) break;
  }
  ended = done == 0;
  return left | (right << 16);
}

float* Channel::scratchFor(std::size_t frames) {
  const std::size_t samples = frames * static_cast<std::size_t>(format_.channels);
  if (scratch_.size() < samples) scratch_.resize(samples);
  return scratch_.data();
}

void Channel::attachTap(std::shared_ptr<SampleTap> tap) {
  std::lock_guard lock(mutex_);
  taps_.push_back(std::move(tap));
}

void Channel::detachTap(const SampleTap* tap) {
  std::lock_guard lock(mutex_);
  std::erase_if(taps_, [tap](const auto& held) { return held.get() == tap; });
}

bool Channel::hasOnlyTap(const SampleTap* tap) const {
  std::lock_guard lock(mutex_);
  return taps_.size() == 1 && taps_.front().get() == tap;
}

DecoderOpenResult Channel::reopen() const {
  if (!reopen_) return {nullptr, Error::Illegal};
  DecoderOpenResult opened = reopen_();
  if (opened.decoder != nullptr) opened.decoder->shareDamageLog(damage_);
  return opened;
}

bool Channel::resumesExactlyAfterRunIn() const {
  std::lock_guard lock(mutex_);
  return decoder_->resumesExactlyAfterRunIn();
}

std::int64_t Channel::runInFrames() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(decoder_->runInSeconds() * format_.sampleRate + 0.5);
}

DamageCount Channel::damage() const { return damage_->count(); }

bool Channel::deliversFiniteSamples() const {
  std::lock_guard lock(mutex_);
  return decoder_->deliversFiniteSamples();
}

bool Channel::decoderGaveOut() const {
  std::lock_guard lock(mutex_);
  return decoderGaveOut_;
}

bool Channel::continueWith(std::unique_ptr<Decoder> decoder, std::int64_t expected,
                           std::int64_t at) {
  std::lock_guard lock(mutex_);
  if (decoder == nullptr || position_ != expected || at < 0 || at > lengthLocked()) return false;
  decoder_ = std::move(decoder);
  position_ = at;
  return true;
}

}  // namespace engine
