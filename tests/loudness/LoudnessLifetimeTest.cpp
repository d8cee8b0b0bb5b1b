// How long a measurement lives: with its channel, or until it is stopped; a released one
// fails cleanly, whichever thread is still reading.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoudnessTestFiles.h"

using namespace loudness_test;

namespace {

constexpr float kUntouched = 123.0f;

class LoudnessLifetime : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "sine.wav";
    fixtures::writeWav(path_, {48000, 2, 4 * 48000, sineAt(-23)});
  }
  void expectGone(HLOUDNESS meter) {
    float value = kUntouched;
    EXPECT_FALSE(BASS_Loudness_GetLevel(meter, BASS_LOUDNESS_GET_INTEGRATED, &value));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(value, kUntouched);
    EXPECT_FALSE(BASS_Loudness_Stop(meter));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
  fixtures::TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(LoudnessLifetime, ReleasedWithItsChannel) {
  const HSTREAM channel = fixtures::openStream(path_);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_NE(meter, 0u);
  readToEnd(channel);
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), -23.0, 0.05);
  ASSERT_TRUE(BASS_StreamFree(channel));
  expectGone(meter);
}

TEST_F(LoudnessLifetime, WithoutAutoFreeTheValuesOutliveTheChannelUntilStopped) {
  const HSTREAM channel = fixtures::openStream(path_);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything, 0);
  readToEnd(channel);
  ASSERT_TRUE(BASS_StreamFree(channel));
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), -23.0, 0.05);
  EXPECT_TRUE(BASS_Loudness_Stop(meter));
  expectGone(meter);
}

TEST_F(LoudnessLifetime, StopDetachesFromALiveChannel) {
  const HSTREAM channel = fixtures::openStream(path_);
  const HLOUDNESS stopped = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_TRUE(BASS_Loudness_Stop(stopped));
  expectGone(stopped);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  readToEnd(channel);
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), -23.0, 0.05);
  BASS_StreamFree(channel);
}

TEST_F(LoudnessLifetime, HandlesOfOneKindAreNotTakenForTheOther) {
  const HSTREAM channel = fixtures::openStream(path_);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_NE(meter, channel);
  float value = kUntouched;
  EXPECT_FALSE(BASS_Loudness_GetLevel(channel, BASS_LOUDNESS_GET_PEAK, &value));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_Loudness_Start(meter, kEverything, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  BASS_StreamFree(channel);
}

TEST_F(LoudnessLifetime, FreeingTheLibraryReleasesMeasurementsTiedToChannels) {
  const HSTREAM channel = fixtures::openStream(path_);
  const HLOUDNESS tied = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  const HLOUDNESS kept = BASS_Loudness_Start(channel, kEverything, 0);
  readToEnd(channel);
  BASS_Free();
  expectGone(tied);
  EXPECT_NEAR(levelOf(kept, BASS_LOUDNESS_GET_INTEGRATED), -23.0, 0.05);
  EXPECT_TRUE(BASS_Loudness_Stop(kept));
}

// The channel leaves the table while another thread is inside a read: the measurement is
// gone for callers at once, and nothing crashes when the reader finishes.
TEST_F(LoudnessLifetime, ChannelFreedWhileAnotherThreadReads) {
  for (int round = 0; round < 20; ++round) {
    const HSTREAM channel = fixtures::openStream(path_);
    const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
    std::atomic<bool> started = false;
    std::thread reader([&] {
      std::vector<char> buffer(4096);
      started = true;
      while (BASS_ChannelGetData(channel, buffer.data(), 4096) != static_cast<DWORD>(-1)) {
      }
    });
    while (!started) std::this_thread::yield();
    float value = 0.0f;
    BASS_Loudness_GetLevel(meter, kMomentary, &value);
    ASSERT_TRUE(BASS_StreamFree(channel));
    reader.join();
    expectGone(meter);
  }
}

}  // namespace
