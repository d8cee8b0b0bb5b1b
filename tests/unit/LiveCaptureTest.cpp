// The live capture between a device and its meters, with a stand-in device that delivers
// from a thread of its own as the sound server's does: every frame reaches the taps once, in
// order; frames the queue cannot take while the measuring thread is held back are counted as
// overruns; a lost device is counted and opened again; paused audio is measured by nothing.
// Also run under ThreadSanitizer (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/capture/LiveCapture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int kChannels = 2;

engine::CaptureDeviceInfo standInDevice() {
  engine::CaptureDeviceInfo device;
  device.name = "stand-in";
  device.description = "A stand-in device";
  device.channels = kChannels;
  device.sampleRate = kRate;
  return device;
}

// Remembers the frames it saw: frame i of the stand-in carries the number i in both samples.
class CountingTap final : public engine::SampleTap {
 public:
  void process(const float* frames, std::size_t frameCount) override {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < frameCount; ++i) seen_.push_back(frames[i * kChannels]);
  }
  std::vector<float> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<float> seen_;
};

// What the test asks the stand-in to deliver, shared by every stream it opens: frames
// numbered from 0 on, in chunks of varying size (the server's are not all alike).
struct Script {
  std::atomic<std::uint64_t> next{0};    // the number of the next frame delivered
  std::atomic<std::uint64_t> target{0};  // deliver until next reaches it
  std::atomic<bool> pace{true};          // wait while the queue is half full: nothing lost
  std::atomic<bool> loseNow{false};      // the open stream reports itself lost
  std::atomic<bool> opens{true};         // whether an open succeeds
  std::atomic<int> opened{0};
};

class StandInStream final : public engine::CaptureStream {
 public:
  StandInStream(Script& script, engine::CaptureInbox& inbox)
      : script_(script), inbox_(inbox), thread_([this] { deliver(); }) {}
  ~StandInStream() override {
    ending_ = true;
    thread_.join();
  }
  bool lost() const override { return lost_.load(); }

 private:
  void deliver() {
    std::vector<float> chunk;
    std::size_t size = 1;
    while (!ending_) {
      if (script_.loseNow.exchange(false)) lost_ = true;
      const std::uint64_t next = script_.next.load();
      const bool halfFull = inbox_.queue.queuedFrames() > inbox_.queue.capacityFrames() / 2;
      if (lost_ || next >= script_.target.load() || (script_.pace && halfFull)) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      size = size * 7 % 613 + 1;  // 1 to 613 frames, in no simple order
      const std::size_t frames =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, script_.target.load() - next));
      chunk.resize(frames * kChannels);
      for (std::size_t i = 0; i < frames; ++i) {
        chunk[i * kChannels] = chunk[i * kChannels + 1] = static_cast<float>(next + i);
      }
      inbox_.deliver(chunk.data(), frames);
      script_.next.store(next + frames);
    }
  }

  Script& script_;
  engine::CaptureInbox& inbox_;
  std::atomic<bool> ending_{false};
  std::atomic<bool> lost_{false};
  std::thread thread_;  // last: it starts once everything above exists
};

engine::CaptureOpener standInOpener(Script& script) {
  return [&script](const engine::CaptureDeviceInfo&,
                   engine::CaptureInbox& inbox) -> std::unique_ptr<engine::CaptureStream> {
    if (!script.opens) return nullptr;
    ++script.opened;
    return std::make_unique<StandInStream>(script, inbox);
  };
}

engine::CaptureTiming quickTiming() {
  engine::CaptureTiming timing;
  timing.queueSeconds = 0.1;  // 4800 frames, rounded up to 8192
  timing.pollInterval = 1ms;
  timing.firstRetry = 10ms;
  timing.longestRetry = 40ms;
  return timing;
}

// Waits up to 10 s for condition.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Whether seen holds the frames first, first + 1, ... first + count - 1.
::testing::AssertionResult numbered(const std::vector<float>& seen, std::size_t from,
                                    std::uint64_t first, std::size_t count) {
  if (seen.size() < from + count) {
    return ::testing::AssertionFailure() << "only " << seen.size() << " frames seen";
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (seen[from + i] != static_cast<float>(first + i)) {
      return ::testing::AssertionFailure()
             << "frame " << from + i << " is " << seen[from + i] << ", not " << first + i;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(LiveCapture, EveryFrameReachesTheTapsOnceInOrder) {
  Script script;
  auto capture = engine::LiveCapture::start(standInDevice(), standInOpener(script), quickTiming());
  ASSERT_NE(capture, nullptr);
  auto tap = std::make_shared<CountingTap>();
  capture->attachTap(tap);
  constexpr std::uint64_t kFrames = 200000;  // many times the queue's ring
  script.target = kFrames;
  ASSERT_TRUE(eventually([&] { return capture->counts().measured == kFrames; }));
  const engine::CaptureCounts counts = capture->counts();
  EXPECT_EQ(counts.captured, kFrames);
  EXPECT_EQ(counts.overrunFrames, 0u);
  EXPECT_EQ(counts.overruns, 0u);
  EXPECT_TRUE(numbered(tap->seen(), 0, 0, kFrames));
}

TEST(LiveCapture, OverrunsAreCountedWhileTheMeasuringThreadIsHeldBack) {
  Script script;
  script.pace = false;  // the device delivers whatever the queue can take
  auto capture = engine::LiveCapture::start(standInDevice(), standInOpener(script), quickTiming());
  ASSERT_NE(capture, nullptr);
  auto tap = std::make_shared<CountingTap>();
  capture->attachTap(tap);
  capture->holdForTest(true);
  constexpr std::uint64_t kFrames = 3 * 8192;  // three queues' worth
  script.target = kFrames;
  ASSERT_TRUE(eventually([&] { return capture->counts().captured == kFrames; }));
  capture->holdForTest(false);
  ASSERT_TRUE(eventually([&] { return capture->counts().measured == 8192; }));
  const engine::CaptureCounts counts = capture->counts();
  EXPECT_EQ(counts.overrunFrames, kFrames - 8192);
  EXPECT_GE(counts.overruns, 1u);
  // What the queue took is measured whole: the first queue's worth, in order.
  EXPECT_TRUE(numbered(tap->seen(), 0, 0, 8192));
  EXPECT_EQ(tap->seen().size(), 8192u);
}

TEST(LiveCapture, ALostDeviceIsCountedAndOpenedAgain) {
  Script script;
  auto capture = engine::LiveCapture::start(standInDevice(), standInOpener(script), quickTiming());
  ASSERT_NE(capture, nullptr);
  auto tap = std::make_shared<CountingTap>();
  capture->attachTap(tap);
  script.target = 10000;
  ASSERT_TRUE(eventually([&] { return capture->counts().measured == 10000; }));

  // Gone, and not back for a few tries.
  script.opens = false;
  script.loseNow = true;
  ASSERT_TRUE(eventually([&] { return !capture->counts().connected; }));
  EXPECT_EQ(capture->counts().losses, 1u);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(capture->counts().connected);

  script.opens = true;
  ASSERT_TRUE(eventually([&] { return capture->counts().connected; }));
  script.target = 20000;
  ASSERT_TRUE(eventually([&] { return capture->counts().measured == 20000; }));
  const engine::CaptureCounts counts = capture->counts();
  EXPECT_EQ(counts.losses, 1u);
  EXPECT_EQ(counts.reopened, 1u);
  EXPECT_EQ(script.opened.load(), 2);
  EXPECT_EQ(counts.overrunFrames, 0u);
  EXPECT_TRUE(numbered(tap->seen(), 0, 0, 20000));
}

TEST(LiveCapture, PausedAudioReachesNoTap) {
  Script script;
  auto capture = engine::LiveCapture::start(standInDevice(), standInOpener(script), quickTiming());
  ASSERT_NE(capture, nullptr);
  auto tap = std::make_shared<CountingTap>();
  capture->attachTap(tap);
  script.target = 5000;
  ASSERT_TRUE(eventually([&] { return capture->counts().measured == 5000; }));
  capture->setPaused(true);
  script.target = 9000;
  ASSERT_TRUE(eventually([&] {
    return script.next.load() == 9000 && capture->counts().captured == 9000 &&
           capture->counts().measured == 5000;
  }));
  // Let the measuring thread empty the queue while paused.
  std::this_thread::sleep_for(50ms);
  capture->setPaused(false);
  script.target = 12000;
  ASSERT_TRUE(eventually([&] { return capture->counts().measured == 8000; }));
  const auto seen = tap->seen();
  ASSERT_EQ(seen.size(), 8000u);
  EXPECT_TRUE(numbered(seen, 0, 0, 5000));
  EXPECT_TRUE(numbered(seen, 5000, 9000, 3000));
}

TEST(LiveCapture, TapsComeAndGoWhileItMeasures) {
  Script script;
  auto capture = engine::LiveCapture::start(standInDevice(), standInOpener(script), quickTiming());
  ASSERT_NE(capture, nullptr);
  script.target = 100000;
  for (int round = 0; round < 50; ++round) {
    auto tap = std::make_shared<CountingTap>();
    capture->attachTap(tap);
    std::this_thread::sleep_for(1ms);
    capture->detachTap(tap.get());
    const auto seen = tap->seen();
    // Whatever a tap saw is a run of following frames.
    if (!seen.empty()) {
      ASSERT_TRUE(numbered(seen, 0, static_cast<std::uint64_t>(seen.front()), seen.size()));
    }
  }
}

TEST(LiveCapture, ADeviceThatDoesNotOpenStartsNothing) {
  Script script;
  script.opens = false;
  EXPECT_EQ(engine::LiveCapture::start(standInDevice(), standInOpener(script), quickTiming()),
            nullptr);
}

}  // namespace
