// What one voice put into the output, block by block: which channel frames went to
// which output frames, and how loud they were. Turns the output frame being heard
// now into the channel frame being heard now, across jumps and loops.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace engine {

struct MixedRun {
  std::int64_t outputStart = 0;   // output frame (at the output rate) of the run's first frame
  std::int64_t outputFrames = 0;  // the run's length in output frames
  double sourceStart = 0.0;       // channel frame (at the channel's rate) heard at outputStart
  double sourcePerOutput = 1.0;   // channel frames per output frame
  std::uint32_t level = 0;        // peaks on the 32768 scale, left low word, right high word
};

class MixerTimeline {
 public:
  void clear();
  void add(const MixedRun& run);
  // The channel frame heard at output frame `heard`; empty when nothing was mixed
  // since the last clear. Before the first recorded run it gives that run's start.
  std::optional<double> sourceAt(std::int64_t heard) const;
  // Peaks of the runs heard in the window output frames up to `heard`.
  std::uint32_t levelBefore(std::int64_t heard, std::int64_t window) const;

 private:
  static constexpr std::size_t kRuns = 256;  // well over the output latency in mix blocks

  mutable std::mutex mutex_;  // guards everything below
  std::array<MixedRun, kRuns> runs_{};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

}  // namespace engine
