// The output's way back after losing its sound device, with stand-in devices that can
// be lost and refuse to open on cue, so no sound server is needed. Counted in frames
// rendered and attempts made, never timed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PlaybackFixtures.h"
#include "audio/engine/playback/RecoveringOutput.h"

using namespace playback_test;

namespace {

constexpr int kDeviceBufferFrames = 256;
constexpr int kClockBlockFrames = 48;

// What the stand-ins share: whether the "server" is up, and what was rendered where.
struct Stage {
  std::atomic<bool> serverUp{true};
  std::atomic<int> rendering{0};  // render calls running now
  std::atomic<bool> overlapped{false};
  std::atomic<long long> framesOnDevices{0};
  std::atomic<long long> framesOnClock{0};
  std::atomic<int> bufferedFrames{0};  // the last value the output reported
};

thread_local bool onStandInDevice = false;

// A device whose thread renders 48 frames a millisecond once started, until the stage's
// server goes down: then it stops for good and says it is lost.
class StandInDevice final : public engine::Device {
 public:
  StandInDevice(Stage& stage, engine::RenderFunction render)
      : stage_(stage), render_(std::move(render)) {}
  ~StandInDevice() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void start() override {
    thread_ = std::thread([this] {
      onStandInDevice = true;
      std::vector<float> block(2 * 48);
      while (!stop_) {
        if (!stage_.serverUp) lost_ = true;
        if (!lost_) render_(block.data(), 48);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  bool lost() const override { return lost_; }
  int bufferedFrames() const override { return kDeviceBufferFrames; }

 private:
  Stage& stage_;
  engine::RenderFunction render_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

TEST(DeviceRecovery, ASilentClockKeepsTimeUntilTheDeviceOpensAgain) {
  Stage stage;
  const engine::RenderFunction render = [&stage](float*, int frames) {
    if (stage.rendering.fetch_add(1) > 0) stage.overlapped = true;
    (onStandInDevice ? stage.framesOnDevices : stage.framesOnClock) += frames;
    stage.rendering.fetch_sub(1);
  };
  const engine::DeviceOpener reopen =
      [&stage](const engine::RenderFunction& again) -> std::unique_ptr<engine::Device> {
    if (!stage.serverUp) return nullptr;
    return std::make_unique<StandInDevice>(stage, again);
  };
  const engine::RecoveryTiming fast{48000, kClockBlockFrames, std::chrono::milliseconds(2),
                                    std::chrono::milliseconds(2), std::chrono::milliseconds(16)};
  auto output = engine::startRecoveringOutput(
      std::make_unique<StandInDevice>(stage, render), reopen, render,
      [&stage](int frames) { stage.bufferedFrames = frames; }, fast);
  EXPECT_EQ(output->bufferedFrames(), kDeviceBufferFrames);
  ASSERT_TRUE(waitUntil([&] { return stage.framesOnDevices > 4800; }));
  EXPECT_EQ(stage.framesOnClock, 0);

  // The server goes: the device is found lost, and the clock renders in its place.
  stage.serverUp = false;
  ASSERT_TRUE(waitUntil([&] { return output->counts().losses == 1; }));
  const long long clockAtLoss = stage.framesOnClock;
  ASSERT_TRUE(waitUntil([&] { return stage.framesOnClock > clockAtLoss + 4800; }));
  EXPECT_EQ(stage.bufferedFrames, kClockBlockFrames);
  EXPECT_EQ(output->bufferedFrames(), kClockBlockFrames);
  // Tries to open the device again go on, and fail, while the server is away.
  ASSERT_TRUE(waitUntil([&] { return output->counts().reopenTries >= 3; }));
  EXPECT_EQ(output->counts().reopened, 0);

  // Back: the device opens again and renders; the clock stops.
  const long long devicesBeforeReturn = stage.framesOnDevices;
  stage.serverUp = true;
  ASSERT_TRUE(waitUntil([&] { return output->counts().reopened == 1; }));
  ASSERT_TRUE(waitUntil([&] { return stage.framesOnDevices > devicesBeforeReturn + 4800; }));
  const long long clockAfterReturn = stage.framesOnClock;
  ASSERT_TRUE(waitUntil([&] { return stage.framesOnDevices > devicesBeforeReturn + 9600; }));
  EXPECT_EQ(stage.framesOnClock, clockAfterReturn);
  EXPECT_EQ(stage.bufferedFrames, kDeviceBufferFrames);
  EXPECT_EQ(output->counts().losses, 1);

  output.reset();
  EXPECT_FALSE(stage.overlapped) << "the clock and a device rendered at the same time";
}

// A device lost again after coming back is recovered again.
TEST(DeviceRecovery, EachLossIsRecovered) {
  Stage stage;
  const engine::RenderFunction render = [&stage](float*, int frames) {
    (onStandInDevice ? stage.framesOnDevices : stage.framesOnClock) += frames;
  };
  const engine::DeviceOpener reopen =
      [&stage](const engine::RenderFunction& again) -> std::unique_ptr<engine::Device> {
    if (!stage.serverUp) return nullptr;
    return std::make_unique<StandInDevice>(stage, again);
  };
  const engine::RecoveryTiming fast{48000, kClockBlockFrames, std::chrono::milliseconds(2),
                                    std::chrono::milliseconds(2), std::chrono::milliseconds(16)};
  auto output = engine::startRecoveringOutput(
      std::make_unique<StandInDevice>(stage, render), reopen, render, [](int) {}, fast);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    stage.serverUp = false;
    ASSERT_TRUE(waitUntil([&] { return output->counts().losses == round; }));
    stage.serverUp = true;
    ASSERT_TRUE(waitUntil([&] { return output->counts().reopened == round; }));
    const long long devices = stage.framesOnDevices;
    ASSERT_TRUE(waitUntil([&] { return stage.framesOnDevices > devices + 480; }));
  }
}

}  // namespace
