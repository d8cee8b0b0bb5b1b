#include "PlayBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace engine {

PlayBuffer::PlayBuffer(int channels, std::size_t capacityFrames)
    : channels_(static_cast<std::size_t>(channels)),
      capacityFrames_(capacityFrames),
      ring_(capacityFrames * static_cast<std::size_t>(channels)) {}

std::size_t PlayBuffer::freeFrames() const {
  std::lock_guard lock(mutex_);
  return capacityFrames_ - queued_;
}

bool PlayBuffer::hasRoomFor(std::size_t frames) const {
  std::lock_guard lock(mutex_);
  return capacityFrames_ - queued_ >= frames && runCount_ < kMaxRuns;
}

bool PlayBuffer::endQueued() const {
  std::lock_guard lock(mutex_);
  return endTaken_ || (runCount_ > 0 && runs_[(firstRun_ + runCount_ - 1) % kMaxRuns].endAfter);
}

void PlayBuffer::forgetTakenEnd() {
  std::lock_guard lock(mutex_);
  endTaken_ = false;
}

std::optional<std::int64_t> PlayBuffer::nextPosition() const {
  std::lock_guard lock(mutex_);
  if (runCount_ == 0) return std::nullopt;
  return runs_[firstRun_].position;
}

std::size_t PlayBuffer::append(const float* frames, std::size_t count, std::int64_t position,
                               bool endAfter) {
  std::lock_guard lock(mutex_);
  return appendLocked(frames, count, position, endAfter);
}

std::size_t PlayBuffer::replace(const float* frames, std::size_t count, std::int64_t position) {
  std::lock_guard lock(mutex_);
  clearLocked();
  return appendLocked(frames, count, position, false);
}

void PlayBuffer::clearLocked() {
  endTaken_ = false;
  readIndex_ = 0;
  queued_ = 0;
  firstRun_ = 0;
  runCount_ = 0;
}

std::size_t PlayBuffer::appendLocked(const float* frames, std::size_t count, std::int64_t position,
                                     bool endAfter) {
  const std::size_t kept = std::min(count, capacityFrames_ - queued_);
  if (kept < count) endAfter = false;  // the end is not reached by what was kept
  Run* last = runCount_ > 0 ? &runs_[(firstRun_ + runCount_ - 1) % kMaxRuns] : nullptr;
  const bool continues = last != nullptr && !last->endAfter &&
                         last->position + static_cast<std::int64_t>(last->frames) == position;
  if (!continues) {
    if (runCount_ == kMaxRuns) return 0;
    if (kept == 0 && !endAfter) return 0;
    runs_[(firstRun_ + runCount_) % kMaxRuns] = Run{position, 0, false};
    ++runCount_;
    last = &runs_[(firstRun_ + runCount_ - 1) % kMaxRuns];
  }
  std::size_t writeIndex = (readIndex_ + queued_) % capacityFrames_;
  std::size_t left = kept;
  const float* from = frames;
  while (left > 0) {
    const std::size_t piece = std::min(left, capacityFrames_ - writeIndex);
    std::memcpy(ring_.data() + writeIndex * channels_, from, piece * channels_ * sizeof(float));
    from += piece * channels_;
    left -= piece;
    writeIndex = (writeIndex + piece) % capacityFrames_;
  }
  queued_ += kept;
  last->frames += kept;
  assert(queued_ <= capacityFrames_ && runCount_ <= kMaxRuns);
  last->endAfter = endAfter;
  return kept;
}

PlayBuffer::Taken PlayBuffer::take(float* out, std::size_t maxFrames) {
  std::lock_guard lock(mutex_);
  Taken taken;
  // A run left empty behind a jump in position has nothing more to give.
  while (runCount_ > 1 && runs_[firstRun_].frames == 0 && !runs_[firstRun_].endAfter) {
    firstRun_ = (firstRun_ + 1) % kMaxRuns;
    --runCount_;
  }
  if (runCount_ == 0) return taken;
  Run& run = runs_[firstRun_];
  taken.position = run.position;
  taken.frames = std::min(maxFrames, run.frames);
  std::size_t left = taken.frames;
  float* to = out;
  while (left > 0) {
    const std::size_t piece = std::min(left, capacityFrames_ - readIndex_);
    std::memcpy(to, ring_.data() + readIndex_ * channels_, piece * channels_ * sizeof(float));
    to += piece * channels_;
    left -= piece;
    readIndex_ = (readIndex_ + piece) % capacityFrames_;
  }
  queued_ -= taken.frames;
  run.position += static_cast<std::int64_t>(taken.frames);
  run.frames -= taken.frames;
  if (run.frames == 0 && (run.endAfter || runCount_ > 1)) {
    taken.reachedEnd = run.endAfter;
    // Until playback starts again, the end stays reached: the mixer has yet to stop
    // the voice, and the decode-ahead thread must not take the end for a new one.
    if (run.endAfter) endTaken_ = true;
    firstRun_ = (firstRun_ + 1) % kMaxRuns;
    --runCount_;
  }
  return taken;
}

}  // namespace engine
