// The tap that measures on a thread of its own: the inner tap sees exactly what was read, in
// order, on another thread; the queue stays bounded; nothing queued is lost at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "audio/engine/loudness/SideBySideTap.h"

namespace {

class RecordingTap : public engine::SampleTap {
 public:
  void process(const float* frames, std::size_t frameCount) override {
    seen.insert(seen.end(), frames, frames + frameCount * 2);
    thread = std::this_thread::get_id();
  }
  std::vector<float> seen;  // read by the test only after drain() or the tap's end
  std::thread::id thread;
};

// Holds the worker inside its first block until opened.
class GatedTap : public engine::SampleTap {
 public:
  void process(const float*, std::size_t) override {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  void letThrough() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool open = false;
};

std::vector<float> ramp(std::size_t samples) {
  std::vector<float> values(samples);
  std::iota(values.begin(), values.end(), 0.0f);
  return values;
}

TEST(SideBySideTap, TheInnerTapSeesEveryFrameInOrderOnItsOwnThread) {
  const std::vector<float> signal = ramp(2 * 20000);
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{9973}}) {
    SCOPED_TRACE(block);
    auto inner = std::make_shared<RecordingTap>();
    engine::SideBySideTap tap(inner, 2);
    for (std::size_t frame = 0; frame < 20000; frame += block) {
      tap.process(signal.data() + 2 * frame, std::min(block, 20000 - frame));
    }
    tap.drain();
    EXPECT_EQ(inner->seen, signal);
    EXPECT_NE(inner->thread, std::this_thread::get_id());
  }
}

TEST(SideBySideTap, TheReaderWaitsOnceTheQueueIsFull) {
  auto inner = std::make_shared<GatedTap>();
  const std::vector<float> block = ramp(2 * 100);
  std::atomic<int> handedOver{0};
  {
    engine::SideBySideTap tap(inner, 2);
    std::thread reader([&] {
      for (int i = 0; i < 10; ++i) {
        tap.process(block.data(), 100);
        ++handedOver;
      }
    });
    {
      std::unique_lock lock(inner->mutex);
      inner->changed.wait(lock, [&] { return inner->entered == 1; });
    }
    // One block with the worker and a full queue: the reader cannot get further.
    while (handedOver < static_cast<int>(engine::SideBySideTap::kQueuedBlocks) + 1) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handedOver.load(), static_cast<int>(engine::SideBySideTap::kQueuedBlocks) + 1);
    inner->letThrough();
    reader.join();
    tap.drain();
    EXPECT_EQ(inner->entered, 10);
  }
}

TEST(SideBySideTap, WhatIsQueuedIsMeasuredBeforeTheTapEnds) {
  auto inner = std::make_shared<RecordingTap>();
  const std::vector<float> signal = ramp(2 * 1000);
  {
    engine::SideBySideTap tap(inner, 2);
    for (int frame = 0; frame < 1000; frame += 250) tap.process(signal.data() + 2 * frame, 250);
  }
  EXPECT_EQ(inner->seen, signal);
}

}  // namespace
