// No sound device: BASS_Init says so, but decoding, measuring and playback in time
// carry on, on the silent output clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "PlaybackFixtures.h"
#include "audio/BASSloud.h"

using namespace playback_test;

namespace {

class NoDevice : public testing::Test {
 protected:
  void SetUp() override {
    useAudioDriver("nonexistent");
    ASSERT_EQ(BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), FALSE);
    ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  }
  void TearDown() override { EXPECT_EQ(BASS_Free(), TRUE); }

  std::filesystem::path writeTone(double seconds) {
    const auto path = dir_ / "tone.wav";
    const auto frames = static_cast<std::int64_t>(seconds * 44100);
    fixtures::writeWav(path, {44100, 2, frames, fixtures::sine(1000.0, 44100, 0.5)});
    return path;
  }

  fixtures::TempDir dir_;
};

TEST_F(NoDevice, SecondInitSaysAlreadyRunning) {
  EXPECT_EQ(BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), FALSE);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

TEST_F(NoDevice, DecodingAndMeasuringStillWork) {
  const HSTREAM decoder = openStream(writeTone(0.5), kDecodeFloat);
  ASSERT_NE(decoder, 0u);
  const HLOUDNESS loudness = BASS_Loudness_Start(decoder, BASS_LOUDNESS_PEAK, 0);
  ASSERT_NE(loudness, 0u);
  std::vector<char> buffer(80004);
  QWORD total = 0;
  for (DWORD got; (got = BASS_ChannelGetData(decoder, buffer.data(), 80004)) != DWORD(-1);) {
    total += got;
  }
  EXPECT_EQ(total, BASS_ChannelGetLength(decoder, BASS_POS_BYTE));
  float peak = 0.0f;
  ASSERT_EQ(BASS_Loudness_GetLevel(loudness, BASS_LOUDNESS_GET_PEAK, &peak), TRUE);
  EXPECT_NEAR(peak, 0.5f, 0.001f);
  EXPECT_EQ(BASS_Loudness_Stop(loudness), TRUE);
  EXPECT_EQ(BASS_StreamFree(decoder), TRUE);
}

TEST_F(NoDevice, PlaybackAdvancesAndEndsInTime) {
  const HSTREAM stream = openStream(writeTone(0.3), kPlayStream);
  ASSERT_NE(stream, 0u);
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  // The heard position moves on, the level shows the tone, and without a sync the
  // channel stops at its end.
  QWORD earlier = 0;
  EXPECT_TRUE(waitUntil([&] { return (earlier = BASS_ChannelGetPosition(stream, 0)) > 0; }));
  EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(stream, 0) > earlier; }));
  EXPECT_TRUE(waitUntil([&] {
    const DWORD level = BASS_ChannelGetLevel(stream);
    return level != DWORD(-1) && (level & 0xFFFF) > 15000 && (level >> 16) > 15000;
  }));
  EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
  EXPECT_EQ(BASS_ChannelGetLevel(stream), 0u);
}

TEST_F(NoDevice, EndSyncLoopsOnTheSilentClock) {
  const HSTREAM stream = openStream(writeTone(0.05), kPlayStream);
  ASSERT_NE(stream, 0u);
  static std::atomic<int> calls{0};
  calls = 0;
  auto restart = [](HSYNC, DWORD channel, DWORD, void*) {
    BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
    ++calls;
  };
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, restart, nullptr),
            0u);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  EXPECT_TRUE(waitUntil([] { return calls >= 3; }));
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  EXPECT_LT(BASS_ChannelGetPosition(stream, BASS_POS_BYTE),
            BASS_ChannelGetLength(stream, BASS_POS_BYTE));
}

TEST_F(NoDevice, PlayWithRestartStartsOver) {
  const HSTREAM stream = openStream(writeTone(1.0), kPlayStream);
  ASSERT_NE(stream, 0u);
  const QWORD middle = BASS_ChannelGetLength(stream, BASS_POS_BYTE) / 2 / 4 * 4;
  ASSERT_EQ(BASS_ChannelSetPosition(stream, middle, BASS_POS_BYTE), TRUE);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), middle);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  EXPECT_GE(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), middle);
  ASSERT_EQ(BASS_ChannelPlay(stream, TRUE), TRUE);
  EXPECT_LT(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), middle);
}

}  // namespace

namespace {

// The user moves a channel to its very end while its end sync is still running (a press
// on the last column of the waveform at the moment of the loop): that is a new end, so the
// sync runs again and the loop goes on, instead of the channel ending. The first sync holds
// until the test lets it go, after the move has been started on a thread of its own; the
// move lands during the sync or straight after it, and either is a new end.
struct HeldSync {
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
};
HeldSync heldSync;

void LoopToStartHoldingTheFirstTime(HSYNC, DWORD channel, DWORD, void*) {
  BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
  if (heldSync.calls++ == 0) {
    heldSync.entered = true;
    while (!heldSync.released) std::this_thread::yield();
  }
}

TEST_F(NoDevice, AMoveToTheEndDuringTheEndSyncIsANewEnd) {
  const HSTREAM stream = openStream(writeTone(0.1), kPlayStream);
  ASSERT_NE(stream, 0u);
  heldSync.calls = 0;
  heldSync.entered = heldSync.released = false;
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0,
                                LoopToStartHoldingTheFirstTime, nullptr),
            0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
  ASSERT_TRUE(waitUntil([] { return heldSync.entered.load(); }));
  std::atomic<BOOL> moved{FALSE};
  std::thread user([&] {
    moved = BASS_ChannelSetPosition(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE),
                                    BASS_POS_BYTE);
  });
  heldSync.released = true;
  user.join();
  EXPECT_TRUE(moved);
  EXPECT_TRUE(waitUntil([] { return heldSync.calls >= 2; }));
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  BASS_StreamFree(stream);
}

}  // namespace
