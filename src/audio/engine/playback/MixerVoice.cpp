#include "MixerVoice.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "Mixer.h"

namespace engine {

namespace {

// In channel frames. Half a second ahead rides out a slow disk; never less than two chunks.
// Many channels at a high rate make half a second large, so the buffer also stays within a
// bound.
std::size_t bufferChannelFramesFor(const AudioFormat& format) {
  constexpr std::size_t kMaxBufferBytes = 16 * 1024 * 1024;
  const std::size_t bytesPerFrame = static_cast<std::size_t>(format.channels) * sizeof(float);
  const std::size_t halfSecond = static_cast<std::size_t>(format.sampleRate / 2);
  return std::max(2 * MixerVoice::kChunkChannelFrames,
                  std::min(halfSecond, kMaxBufferBytes / bytesPerFrame));
}

// Channel frames taken from the buffer per step of the mix: what one step of output
// needs, but no more than a bound, so a high rate does not make the scratch large
// (the mix then takes more, smaller steps).
std::size_t channelFramesPerStep(double channelPerOutput) {
  constexpr std::size_t kMaxChannelFrames = 8192;
  const auto needed =
      static_cast<std::size_t>(std::ceil(MixerVoice::kMaxMixOutputFrames * channelPerOutput)) + 2;
  return std::max<std::size_t>(MixerVoice::kMaxMixOutputFrames + 2,
                               std::min(needed, kMaxChannelFrames));
}

}  // namespace

MixerVoice::MixerVoice(std::shared_ptr<Channel> channel, int outputRate)
    : channel_(std::move(channel)),
      buffer_(channel_->format().channels, bufferChannelFramesFor(channel_->format())),
      syncs_(std::make_shared<const std::vector<EndSync>>()),
      decodedChannelFrames_(kChunkChannelFrames *
                            static_cast<std::size_t>(channel_->format().channels)),
      foldDown_(channel_->format()),
      resampler_(channel_->format().sampleRate, outputRate) {
  const std::size_t channelFrames = channelFramesPerStep(resampler_.sourcePerOutput());
  takenChannelFrames_.resize(channelFrames * static_cast<std::size_t>(channel_->format().channels));
  foldedChannelFrames_.resize(channelFrames * 2);
  mixedOutputFrames_.resize(static_cast<std::size_t>(kMaxMixOutputFrames) * 2);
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
  const std::size_t got = channel_->readFloat(decodedChannelFrames_.data(), kChunkChannelFrames);
  buffer_.append(decodedChannelFrames_.data(), got, position, false);
  return got > 0;
}

bool MixerVoice::decodeAhead() {
  std::lock_guard lock(feedMutex_);
  if (buffer_.endQueued() || !buffer_.hasRoomFor(kChunkChannelFrames)) return false;
  if (channel_->atEnd()) return continueAfterEndLocked();
  return decodeChunkLocked();
}

void MixerVoice::primeIfEmpty() {
  std::lock_guard lock(feedMutex_);
  if (buffer_.freeFrames() != buffer_.capacityFrames()) return;
  // Half the buffer before the first frame is mixed: the decode-ahead thread then has a
  // quarter second to be scheduled, even on a busy machine.
  while (buffer_.freeFrames() > buffer_.capacityFrames() / 2 &&
         buffer_.hasRoomFor(kChunkChannelFrames) && !channel_->atEnd() && decodeChunkLocked()) {
  }
}

bool MixerVoice::continueAfterEndLocked() {
  continueAtChannelFrame_.reset();
  stopAtThisEnd_ = false;
  runEndSyncs();
  // A sync that leaves the channel at its end (or sets it there) ends the channel
  // rather than being called again and again; so does the end with no sync.
  const std::int64_t end = channel_->lengthFrames();
  if (continueAtChannelFrame_ && *continueAtChannelFrame_ < end && !stopAtThisEnd_ && !released &&
      channel_->setReadPosition(*continueAtChannelFrame_)) {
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
  continueAtChannelFrame_ = frame;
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
  const std::size_t got = channel_->readFloat(decodedChannelFrames_.data(), kChunkChannelFrames);
  buffer_.replace(decodedChannelFrames_.data(), got, frame);
  return true;
}

std::int64_t MixerVoice::pendingPosition() const {
  const auto next = buffer_.nextPosition();
  return next ? *next : channel_->readPosition();
}

void MixerVoice::record(const float* stereo, int frames, std::int64_t outputStart,
                        double channelStart) {
  timeline_.add(MixedRun{outputStart, frames, channelStart, resampler_.sourcePerOutput(),
                         levelOf(stereo, static_cast<std::size_t>(frames), 2)});
}

void MixerVoice::mix(float* out, int frames, std::int64_t outputStart) {
  assert(Mixer::onMixingThread() && frames <= kMaxMixOutputFrames);
  const int produced = resampler_.isPassThrough() ? mixDirect(frames, outputStart)
                                                  : mixResampled(frames, outputStart);
  const float* const mixed = mixedOutputFrames_.data();
  for (int i = 0; i < 2 * produced; ++i) out[i] += mixed[i];
}

int MixerVoice::mixDirect(int frames, std::int64_t outputStart) {
  float* const mixed = mixedOutputFrames_.data();
  int produced = 0;
  while (produced < frames) {
    float* const to = mixed + 2 * produced;
    const PlayBuffer::Taken taken =
        buffer_.take(takenChannelFrames_.data(), static_cast<std::size_t>(frames - produced));
    // The decode-ahead thread fell behind (a slow disk): silence until it catches up.
    if (taken.frames == 0 && !taken.reachedEnd) break;
    if (taken.frames > 0) {
      foldDown_.apply(takenChannelFrames_.data(), to, taken.frames);
      const int got = static_cast<int>(taken.frames);
      record(to, got, outputStart + produced, static_cast<double>(taken.position));
      produced += got;
    }
    if (taken.reachedEnd) {
      playing = false;
      break;
    }
  }
  return produced;
}

int MixerVoice::mixResampled(int frames, std::int64_t outputStart) {
  float* const mixed = mixedOutputFrames_.data();
  const double channelPerOutput = resampler_.sourcePerOutput();
  const std::size_t foldedCapacityFrames = foldedChannelFrames_.size() / 2;
  int produced = 0;
  while (produced < frames) {
    const int wanted = frames - produced;
    float* const to = mixed + 2 * produced;
    // What the resampler holds from the frames fed before comes out first.
    if (const int drained = resampler_.drain(to, wanted); drained > 0) {
      record(to, drained, outputStart + produced, channelFrameAtStartOf(drained));
      produced += drained;
      continue;
    }
    const std::size_t needed = std::min(
        foldedCapacityFrames, static_cast<std::size_t>(std::ceil(wanted * channelPerOutput)) + 1);
    const PlayBuffer::Taken taken = buffer_.take(takenChannelFrames_.data(), needed);
    // The decode-ahead thread fell behind (a slow disk): silence until it catches up.
    if (taken.frames == 0 && !taken.reachedEnd) break;
    if (taken.frames > 0) {
      foldDown_.apply(takenChannelFrames_.data(), foldedChannelFrames_.data(), taken.frames);
      const int got = resampler_.convert(to, wanted, foldedChannelFrames_.data(),
                                         static_cast<int>(taken.frames));
      fedEndChannelFrame_ =
          static_cast<double>(taken.position + static_cast<std::int64_t>(taken.frames));
      if (got > 0) record(to, got, outputStart + produced, channelFrameAtStartOf(got));
      produced += got;
    }
    if (taken.reachedEnd) {
      produced += resampler_.flush(mixed + 2 * produced, frames - produced);
      playing = false;
      break;
    }
  }
  return produced;
}

double MixerVoice::channelFrameAtStartOf(int outputFrames) const {
  return fedEndChannelFrame_ - resampler_.heldSourceFrames() -
         outputFrames * resampler_.sourcePerOutput();
}

}  // namespace engine
