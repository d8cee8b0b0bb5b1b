// Decoded frames waiting to be mixed: a ring of interleaved float frames in the
// channel's own format, each run tagged with the channel position it came from.
// Every call holds the buffer's own lock only for index updates and copies (never
// for decoding), so the mixing thread can always take it without waiting long.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

class PlayBuffer {
 public:
  // channels: samples per frame; capacityFrames: the most frames held at once.
  PlayBuffer(int channels, std::size_t capacityFrames);

  struct Taken {
    std::size_t frames = 0;     // frames copied out
    std::int64_t position = 0;  // channel frame of the first one
    bool reachedEnd = false;    // the channel's end follows these frames
  };

  std::size_t freeFrames() const;
  // Room for frames more frames, in a run of their own if need be.
  bool hasRoomFor(std::size_t frames) const;
  std::size_t capacityFrames() const { return capacityFrames_; }
  // True once the channel's end has been queued, and still once it has been taken, until
  // a replace or forgetTakenEnd(): nothing more to decode meanwhile.
  bool endQueued() const;
  // Playback starts again after the end was taken: the end may be reached again.
  void forgetTakenEnd();
  // The channel frame the next take starts at; empty when nothing was ever queued
  // since the last replace.
  std::optional<std::int64_t> nextPosition() const;

  // Appends count frames starting at channel frame position (as many as fit);
  // endAfter marks the channel's end right after them. Returns the frames kept.
  std::size_t append(const float* frames, std::size_t count, std::int64_t position, bool endAfter);
  // Drops everything queued and queues these frames instead, in one step, so the
  // mixer goes straight from the old frames to the new ones.
  std::size_t replace(const float* frames, std::size_t count, std::int64_t position);
  // Copies up to maxFrames frames of one run (never across a jump in position).
  // reachedEnd comes back once, with the last frames before the end (or none).
  Taken take(float* out, std::size_t maxFrames);

 private:
  struct Run {
    std::int64_t position = 0;  // channel frame of the run's first frame
    std::size_t frames = 0;
    bool endAfter = false;
  };
  // A loop shorter than the buffer queues a run for every time round; the decode-ahead
  // thread waits for room when they are all in use.
  static constexpr std::size_t kMaxRuns = 64;

  std::size_t appendLocked(const float* frames, std::size_t count, std::int64_t position,
                           bool endAfter);
  void clearLocked();

  const std::size_t channels_;
  const std::size_t capacityFrames_;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<float> ring_;
  std::size_t readIndex_ = 0;  // frame index into ring_
  std::size_t queued_ = 0;     // frames
  std::array<Run, kMaxRuns> runs_{};
  std::size_t firstRun_ = 0;
  std::size_t runCount_ = 0;
  bool endTaken_ = false;
};

}  // namespace engine
