/*
 * Passes frames through a ring buffer governed by two running counters. Each side writes only its
 * own counter, after its copy, and reads the other's to learn how far it may go. The low bits of a
 * counter give its place in the ring.
 */
#include "SampleQueue.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace engine {

// A power of two lets a mask replace the remainder: 3000 frames become 4096, with mask 4095.
SampleQueue::SampleQueue(std::size_t capacityFrames, int channels)
    : channels_(channels),
      capacityFrames_(std::bit_ceil(std::max<std::size_t>(capacityFrames, 1))),
      samples_(new float[capacityFrames_ * static_cast<std::size_t>(channels)]) {
  assert(channels > 0);
}

std::size_t SampleQueue::push(const float* frames, std::size_t frameCount) {
  const std::uint64_t pushed = pushed_.load(std::memory_order_relaxed);
  const std::uint64_t popped = popped_.load(std::memory_order_acquire);
  const std::size_t room = capacityFrames_ - static_cast<std::size_t>(pushed - popped);
  const std::size_t taken = std::min(room, frameCount);
  const std::size_t start = static_cast<std::size_t>(pushed) & (capacityFrames_ - 1);
  // With capacity 8, pushed 14 and popped 11, three frames start at slot 6: two fill the end and
  // one wraps to slot 0.
  const std::size_t first = std::min(taken, capacityFrames_ - start);
  const std::size_t width = static_cast<std::size_t>(channels_);
  std::memcpy(samples_.get() + start * width, frames, first * width * sizeof(float));
  std::memcpy(samples_.get(), frames + first * width, (taken - first) * width * sizeof(float));
  // Released after the copies, so a consumer that sees the new count also sees the samples.
  pushed_.store(pushed + taken, std::memory_order_release);
  return taken;
}

std::size_t SampleQueue::pop(float* out, std::size_t maxFrames) {
  const std::uint64_t popped = popped_.load(std::memory_order_relaxed);
  const std::uint64_t pushed = pushed_.load(std::memory_order_acquire);
  const std::size_t taken = std::min(static_cast<std::size_t>(pushed - popped), maxFrames);
  const std::size_t start = static_cast<std::size_t>(popped) & (capacityFrames_ - 1);
  const std::size_t first = std::min(taken, capacityFrames_ - start);
  const std::size_t width = static_cast<std::size_t>(channels_);
  std::memcpy(out, samples_.get() + start * width, first * width * sizeof(float));
  std::memcpy(out + first * width, samples_.get(), (taken - first) * width * sizeof(float));
  popped_.store(popped + taken, std::memory_order_release);
  return taken;
}

std::size_t SampleQueue::queuedFrames() const {
  // popped_ is read first: the other way round, a pop in between could make the difference wrap
  // below zero.
  const std::uint64_t popped = popped_.load(std::memory_order_acquire);
  const std::uint64_t pushed = pushed_.load(std::memory_order_acquire);
  return static_cast<std::size_t>(pushed - popped);
}

}  // namespace engine
