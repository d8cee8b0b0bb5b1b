// A lock-free queue of interleaved float frames between exactly one producer (the sound
// server's capture callback) and exactly one consumer (the measuring thread). Neither side
// ever waits, locks or allocates: push() takes what fits and says how much, so the caller
// counts the rest as an overrun; pop() takes what is there.
//
// Threads: push() on the producer only, pop() and queuedFrames() on the consumer (or any
// thread for queuedFrames(), as an estimate). The capacity is fixed at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

class SampleQueue {
 public:
  // Room for at least capacityFrames frames of channels samples each (rounded up to a power
  // of two). Throws std::bad_alloc.
  SampleQueue(std::size_t capacityFrames, int channels);

  int channels() const { return channels_; }
  std::size_t capacityFrames() const { return capacityFrames_; }

  // Copies up to frameCount frames in; returns the frames taken (the rest did not fit).
  std::size_t push(const float* frames, std::size_t frameCount);
  // Copies up to maxFrames frames out, oldest first; returns the frames delivered.
  std::size_t pop(float* out, std::size_t maxFrames);
  // Frames waiting to be popped.
  std::size_t queuedFrames() const;

 private:
  const int channels_;
  const std::size_t capacityFrames_;  // a power of two
  const std::unique_ptr<float[]> samples_;
  // Frames ever pushed and popped; they only grow, so their difference is what waits. Each
  // on a cache line of its own, as each is written by one side and read by the other.
  alignas(64) std::atomic<std::uint64_t> pushed_{0};
  alignas(64) std::atomic<std::uint64_t> popped_{0};
};

}  // namespace engine
