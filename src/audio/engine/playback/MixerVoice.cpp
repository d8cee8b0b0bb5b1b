#include "MixerVoice.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "Mixer.h"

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

namespace {
// The voice whose end syncs this thread is running, if any.
thread_local const MixerVoice* endSyncsRunningFor = nullptr;
}  // namespace

bool MixerVoice::decodeChunkLocked() {
  assert(!Mixer::onMixingThread());
  const std::int64_t position = channel_->readPosition();
  const std::size_t got = channel_->readFloat(decodeScratch_.data(), kChunkFrames);
  buffer_.append(decodeScratch_.data(), got, position, false);
  return got > 0;
}

bool MixerVoice::decodeAhead() {
  std::lock_guard lock(feedMutex_);
  if (buffer_.endQueued() || !buffer_.hasRoomFor(kChunkFrames)) return false;
  if (channel_->atEnd()) return continueAfterEndLocked();
  return decodeChunkLocked();
}

void MixerVoice::primeIfEmpty() {
  std::lock_guard lock(feedMutex_);
  if (buffer_.freeFrames() != buffer_.capacityFrames()) return;
  // Half the buffer before the first frame is mixed: the decode-ahead thread then has a
  // quarter second to be scheduled, even on a busy machine.
  while (buffer_.freeFrames() > buffer_.capacityFrames() / 2 && buffer_.hasRoomFor(kChunkFrames) &&
         !channel_->atEnd() && decodeChunkLocked()) {
  }
}

bool MixerVoice::continueAfterEndLocked() {
  continueAt_.reset();
  stopAtThisEnd_ = false;
  runEndSyncs();
  // A sync that leaves the channel at its end (or sets it there) ends the channel
  // rather than being called again and again; so does the end with no sync.
  const std::int64_t end = channel_->lengthFrames();
  if (continueAt_ && *continueAt_ < end && !stopAtThisEnd_ && !released &&
      channel_->setReadPosition(*continueAt_)) {
    return true;
  }
  buffer_.append(nullptr, 0, channel_->readPosition(), true);
  return false;
}

void MixerVoice::runEndSyncs() {
  std::shared_ptr<const std::vector<EndSync>> syncs;
  {
    std::lock_guard lock(syncMutex_);
    syncs = syncs_;
  }
  endSyncsRunningFor = this;
  for (const EndSync& sync : *syncs) {
    if (released) break;
    sync.run(sync.sync);
  }
  endSyncsRunningFor = nullptr;
}

bool MixerVoice::runningEndSyncsHere() const { return endSyncsRunningFor == this; }

bool MixerVoice::continueAfterEndAt(std::int64_t frame) {
  // feedMutex_ is held by this very thread, around the syncs.
  assert(runningEndSyncsHere());
  if (frame < 0 || frame > channel_->lengthFrames()) return false;
  continueAt_ = frame;
  return true;
}

void MixerVoice::stopAtThisEnd() {
  assert(runningEndSyncsHere());
  stopAtThisEnd_ = true;
}

bool MixerVoice::moveTo(std::int64_t frame) {
  assert(!Mixer::onMixingThread() && !runningEndSyncsHere());
  std::lock_guard lock(feedMutex_);
  if (!channel_->setReadPosition(frame)) return false;
  // Decoded before the swap, so the mixer plays the old frames until the new ones are there.
  const std::size_t got = channel_->readFloat(decodeScratch_.data(), kChunkFrames);
  buffer_.replace(decodeScratch_.data(), got, frame);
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

void MixerVoice::mix(float* out, int frames, std::int64_t outputStart) {
  assert(Mixer::onMixingThread() && frames <= kMaxMixFrames);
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
    const PlayBuffer::Taken taken = buffer_.take(sourceScratch_.data(), needed);
    // The decode-ahead thread fell behind (a slow disk): silence until it catches up.
    if (taken.frames == 0 && !taken.reachedEnd) break;
    if (taken.frames > 0) {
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
      produced += resampler_.flush(voiceOut + 2 * produced, frames - produced);
      playing = false;
      break;
    }
  }
  for (int i = 0; i < 2 * produced; ++i) out[i] += voiceOut[i];
}

}  // namespace engine
