#include "MixerTimeline.h"

#include <algorithm>

namespace engine {

void MixerTimeline::clear() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

void MixerTimeline::add(const MixedRun& run) {
  std::lock_guard lock(mutex_);
  runs_[next_] = run;
  next_ = (next_ + 1) % kRuns;
  count_ = std::min(count_ + 1, kRuns);
}

std::optional<double> MixerTimeline::sourceAt(std::int64_t heard) const {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return std::nullopt;
  const MixedRun* oldest = nullptr;
  for (std::size_t i = 1; i <= count_; ++i) {
    const MixedRun& run = runs_[(next_ + kRuns - i) % kRuns];
    if (run.outputStart <= heard) {
      const std::int64_t into = std::min(heard - run.outputStart, run.outputFrames);
      return run.sourceStart + static_cast<double>(into) * run.sourcePerOutput;
    }
    oldest = &run;
  }
  return oldest->sourceStart;
}

std::uint32_t MixerTimeline::levelBefore(std::int64_t heard, std::int64_t window) const {
  std::lock_guard lock(mutex_);
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (std::size_t i = 1; i <= count_; ++i) {
    const MixedRun& run = runs_[(next_ + kRuns - i) % kRuns];
    if (run.outputStart > heard) continue;
    if (run.outputStart + run.outputFrames < heard - window) break;
    left = std::max(left, run.level & 0xFFFFu);
    right = std::max(right, run.level >> 16);
  }
  return left | (right << 16);
}

}  // namespace engine
