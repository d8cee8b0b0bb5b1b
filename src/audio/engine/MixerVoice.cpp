#include "MixerVoice.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Half a second ahead rides out a slow disk; never less than two chunks. Many channels
// at a high rate make half a second large, so the buffer also stays within a bound.
std::size_t bufferFramesFor(const AudioFormat& format) {
  constexpr std::size_t kMaxBufferBytes = 16 * 1024 * 1024;
  const std::size_t bytesPerFrame = static_cast<std::size_t>(format.channels) * sizeof(float);
  const std::size_t halfSecond = static_cast<std::size_t>(format.sampleRate / 2);
  return std::max(2 * MixerVoice::kChunkFrames,
                  std::min(halfSecond, kMaxBufferBytes / bytesPerFrame));
}

// Source frames taken from the buffer per step of the mix: what one step of output
// needs, but no more than a bound, so a high rate does not make the scratch large
// (the mix then takes more, smaller steps).
std::size_t sourceFramesPerStep(double sourcePerOutput) {
  constexpr std::size_t kMaxSourceFrames = 8192;
  const auto needed =
      static_cast<std::size_t>(std::ceil(MixerVoice::kMaxMixFrames * sourcePerOutput)) + 2;
  return std::max<std::size_t>(MixerVoice::kMaxMixFrames + 2, std::min(needed, kMaxSourceFrames));
}

}  // namespace

MixerVoice::MixerVoice(std::shared_ptr<Channel> channel, int outputRate)
    : channel_(std::move(channel)),
      buffer_(channel_->format().channels, bufferFramesFor(channel_->format())),
      syncs_(std::make_shared<const std::vector<EndSync>>()),
      decodeScratch_(kChunkFrames * static_cast<std::size_t>(channel_->format().channels)),
      foldDown_(channel_->format()),
      resampler_(channel_->format().sampleRate, outputRate) {
  const std::size_t sourceFrames = sourceFramesPerStep(resampler_.sourcePerOutput());
  sourceScratch_.resize(sourceFrames * static_cast<std::size_t>(channel_->format().channels));
  stereoScratch_.resize(sourceFrames * 2);
  voiceOut_.resize(static_cast<std::size_t>(kMaxMixFrames) * 2);
}

void MixerVoice::addEndSync(const EndSync& sync) {
  std::lock_guard lock(syncMutex_);
  auto more = std::make_shared<std::vector<EndSync>>(*syncs_);
  more->push_back(sync);
  syncs_ = std::move(more);
}

bool MixerVoice::decodeChunkLocked() {
  if (buffer_.endQueued() || buffer_.freeFrames() < kChunkFrames) return false;
  const std::int64_t position = channel_->readPosition();
  const std::size_t got = channel_->readFloat(decodeScratch_.data(), kChunkFrames);
  buffer_.append(decodeScratch_.data(), got, position, channel_->atEnd());
  return got > 0;
}

bool MixerVoice::decodeAhead() {
  std::lock_guard lock(feedMutex_);
  return decodeChunkLocked();
}

void MixerVoice::primeIfEmpty() {
  std::lock_guard lock(feedMutex_);
  if (buffer_.freeFrames() == buffer_.capacityFrames()) decodeChunkLocked();
}

void MixerVoice::refillWhenDry() {
  // The feeder fell behind (or the output runs faster than real time): waiting for
  // its current chunk is no worse than the silence we would play instead.
  std::lock_guard lock(feedMutex_);
  decodeChunkLocked();
}

bool MixerVoice::moveTo(std::int64_t frame, bool byUser) {
  std::lock_guard lock(feedMutex_);
  if (!channel_->setReadPosition(frame)) return false;
  // Decoded before the swap, so the mixer plays the old frames until the new ones are there.
  const std::size_t got = channel_->readFloat(decodeScratch_.data(), kChunkFrames);
  buffer_.replace(decodeScratch_.data(), got, frame, channel_->atEnd(), byUser);
  return true;
}

std::int64_t MixerVoice::pendingPosition() const {
  const auto next = buffer_.nextPosition();
  return next ? *next : channel_->readPosition();
}

void MixerVoice::record(const float* stereo, int frames, std::int64_t outputStart,
                        double sourceStart) {
  timeline_.add(MixedRun{outputStart, frames, sourceStart, resampler_.sourcePerOutput(),
                         levelOf(stereo, static_cast<std::size_t>(frames), 2)});
}

bool MixerVoice::runEndSyncs(bool endQueuedByUser) {
  // A sync that leaves the channel at its end (or sets it there) ends the channel
  // rather than being called again and again.
  // An end the user moved to (even while a sync ran) is a new end: the syncs run for it.
  if (endRightAfterSync_ && !endQueuedByUser) return false;
  std::shared_ptr<const std::vector<EndSync>> syncs;
  {
    std::lock_guard lock(syncMutex_);
    syncs = syncs_;
  }
  if (syncs->empty()) return false;
  for (const EndSync& sync : *syncs) {
    if (released) break;
    sync.run(sync.sync);
  }
  return true;
}

void MixerVoice::mix(float* out, int frames, std::int64_t outputStart) {
  float* const voiceOut = voiceOut_.data();
  const double ratio = resampler_.sourcePerOutput();
  const std::size_t sourceCapacity = stereoScratch_.size() / 2;
  int produced = 0;
  while (produced < frames) {
    const int wanted = frames - produced;
    float* const to = voiceOut + 2 * produced;
    if (!resampler_.isPassThrough()) {
      const int drained = resampler_.drain(to, wanted);
      if (drained > 0) {
        record(to, drained, outputStart + produced,
               fedEnd_ - resampler_.heldSourceFrames() - drained * ratio);
        produced += drained;
        continue;
      }
    }
    const std::size_t needed =
        resampler_.isPassThrough()
            ? static_cast<std::size_t>(wanted)
            : std::min(sourceCapacity, static_cast<std::size_t>(std::ceil(wanted * ratio)) + 1);
    PlayBuffer::Taken taken = buffer_.take(sourceScratch_.data(), needed);
    if (taken.frames == 0 && !taken.reachedEnd) {
      refillWhenDry();
      taken = buffer_.take(sourceScratch_.data(), needed);
      if (taken.frames == 0 && !taken.reachedEnd) break;  // nothing to give: silence
    }
    if (taken.frames > 0) {
      endRightAfterSync_ = false;
      if (resampler_.isPassThrough()) {
        foldDown_.apply(sourceScratch_.data(), to, taken.frames);
        const int got = static_cast<int>(taken.frames);
        record(to, got, outputStart + produced, static_cast<double>(taken.position));
        produced += got;
      } else {
        foldDown_.apply(sourceScratch_.data(), stereoScratch_.data(), taken.frames);
        const int got =
            resampler_.convert(to, wanted, stereoScratch_.data(), static_cast<int>(taken.frames));
        fedEnd_ = static_cast<double>(taken.position + static_cast<std::int64_t>(taken.frames));
        if (got > 0) {
          record(to, got, outputStart + produced,
                 fedEnd_ - resampler_.heldSourceFrames() - got * ratio);
        }
        produced += got;
      }
    }
    if (taken.reachedEnd) {
      if (!runEndSyncs(taken.queuedByUser)) {
        produced += resampler_.flush(voiceOut + 2 * produced, frames - produced);
        playing = false;
        break;
      }
      endRightAfterSync_ = true;
      if (released || !playing) break;
    }
  }
  for (int i = 0; i < 2 * produced; ++i) out[i] += voiceOut[i];
}

}  // namespace engine
