// What the mixer sends to the device, sample by sample, through SDL's disk driver:
// gapless loops from the end sync, stop and play again, resampling, fold-down. The loop and
// stop tests play numbered frames and check the order heard: a busy machine can starve the
// device (silence between two frames that follow each other), the player must not skip,
// repeat or misplace a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "PlaybackFixtures.h"

using namespace playback_test;

namespace {

constexpr int kRate = 48000;

struct Loop {
  QWORD start = 0;  // bytes
  std::atomic<int> calls{0};
};

void loopTo(HSYNC, DWORD channel, DWORD, void* user) {
  auto* loop = static_cast<Loop*>(user);
  BASS_ChannelSetPosition(channel, loop->start, BASS_POS_BYTE);
  ++loop->calls;
}

class DiskOutput : public testing::Test {
 protected:
  void SetUp() override { useDiskDriver(recording_); }

  std::filesystem::path writeFile(const fixtures::Signal& signal) {
    const auto path = dir_ / "source.wav";
    fixtures::writeWav(path, signal);
    return path;
  }

  // Plays path from its start until it ends by itself, and returns what was heard.
  std::vector<float> playThrough(const std::filesystem::path& path) {
    EXPECT_EQ(BASS_Init(-1, kRate, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), TRUE);
    const HSTREAM stream = openStream(path, kPlayStream);
    EXPECT_NE(stream, 0u);
    EXPECT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(BASS_Free(), TRUE);
    auto all = readRecording(recording_);
    const std::size_t start = firstSound(all);
    std::size_t end = all.size() / 2;
    while (end > start && isSilent(all, end - 1)) --end;
    return {all.begin() + static_cast<std::ptrdiff_t>(2 * start),
            all.begin() + static_cast<std::ptrdiff_t>(2 * end)};
  }

  // The recording so far, silence set aside.
  HeardSound heardSoFar() const { return heardSound(heardFrameNumbers(readRecording(recording_))); }

  // Just after a stop: waits until the recording reaches well past it, and returns the
  // recording frame from which all must be silence. The block being mixed at the stop is
  // still written after it, and the file lags what was written by the C library's buffer:
  // two device blocks cover both.
  std::size_t waitPastStop() const {
    constexpr std::size_t kStillWritten = 2 * 1024;
    constexpr std::size_t kQuiet = kRate / 20;  // 50 ms of silence seen after that
    const std::size_t quietFrom = recordedFrames(recording_) + kStillWritten;
    EXPECT_TRUE(waitUntil([&] { return recordedFrames(recording_) >= quietFrom + kQuiet; }))
        << "the device stopped recording";
    return quietFrom;
  }

  fixtures::TempDir dir_;
  std::filesystem::path recording_ = dir_ / "recording.raw";
};

TEST_F(DiskOutput, EndSyncPositionFollowsTheLastFrameDirectly) {
  constexpr std::int64_t kFrames = 12345;    // not a whole number of mix blocks
  constexpr std::int64_t kLoopStart = 3000;  // frames
  const auto path = writeFile(numberedSignal(kRate, kFrames));
  const std::vector<float> file = decodeAll(path);
  ASSERT_EQ(file.size(), 2u * kFrames);

  ASSERT_EQ(BASS_Init(-1, kRate, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), TRUE);
  const HSTREAM stream = openStream(path, kPlayStream);
  ASSERT_NE(stream, 0u);
  Loop loop;
  loop.start = kLoopStart * 4;  // 16-bit stereo
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, loopTo, &loop), 0u);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  // The syncs run as the end is decoded, ahead of the ear: wait for the sound itself.
  const auto wanted = static_cast<std::size_t>(kFrames + 2 * (kFrames - kLoopStart));
  ASSERT_TRUE(waitUntil([&] { return heardSoFar().frames.size() >= wanted; }))
      << "heard so far: " << heardSoFar().frames.size() << " frames";
  EXPECT_GE(loop.calls, 2);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  ASSERT_EQ(BASS_ChannelStop(stream), TRUE);
  const std::size_t quietFrom = waitPastStop();
  ASSERT_EQ(BASS_Free(), TRUE);

  // The file from its start, then from the loop start at every end; silence between two
  // frames is a busy machine's, a skipped or repeated frame the player's.
  const std::vector<float> recording = readRecording(recording_);
  const HeardSound heard = heardSound(heardFrameNumbers(recording));
  ASSERT_GE(heard.frames.size(), wanted);
  for (std::size_t k = 0; k < heard.frames.size(); ++k) {
    const std::int64_t i = static_cast<std::int64_t>(k);
    const std::int64_t expected =
        i < kFrames ? i : kLoopStart + (i - kFrames) % (kFrames - kLoopStart);
    ASSERT_EQ(heard.frames[k], expected) << "heard frame " << k;
  }
  EXPECT_EQ(firstAlteredFrame(recording, file), recording.size() / 2);
  EXPECT_EQ(firstSound(recording, quietFrom), recording.size() / 2) << "sound after the stop";
}

TEST_F(DiskOutput, StopThenPlayResumesWhereItStopped) {
  constexpr std::int64_t kFrames = 2 * kRate;
  const auto path = writeFile(numberedSignal(kRate, kFrames));
  const std::vector<float> file = decodeAll(path);

  ASSERT_EQ(BASS_Init(-1, kRate, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), TRUE);
  const HSTREAM stream = openStream(path, kPlayStream);
  ASSERT_NE(stream, 0u);
  const QWORD step = BASS_ChannelSeconds2Bytes(stream, 0.3);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(stream, BASS_POS_BYTE) >= step; }));
  ASSERT_EQ(BASS_ChannelStop(stream), TRUE);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  const QWORD stoppedAt = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  // The device goes on in real time: wait until the recording holds all of the first play
  // and some silence after it; the position must not have moved meanwhile.
  const std::size_t quietFrom = waitPastStop();
  const std::size_t playedAgainFrom = recordedFrames(recording_);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), stoppedAt);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  ASSERT_TRUE(waitUntil([&] {
    return BASS_ChannelGetPosition(stream, BASS_POS_BYTE) >= stoppedAt + step;
  })) << BASS_ChannelGetPosition(stream, 0)
      << " active " << BASS_ChannelIsActive(stream) << " stopped at " << stoppedAt;
  ASSERT_EQ(BASS_ChannelStop(stream), TRUE);
  const QWORD finalPosition = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  ASSERT_EQ(BASS_Free(), TRUE);

  // Sound, silence while stopped, sound: joined, the file from its start, the second play
  // going on at the frame the first stopped before. Other silences are a busy machine's.
  const std::vector<float> recording = readRecording(recording_);
  ASSERT_GE(playedAgainFrom, quietFrom);
  EXPECT_GE(firstSound(recording, quietFrom), playedAgainFrom) << "sound while stopped";
  const std::vector<float> firstPlay(
      recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(2 * playedAgainFrom));
  EXPECT_EQ(heardSound(heardFrameNumbers(firstPlay)).frames.size(), stoppedAt / 4)
      << "the position of a stopped channel";
  const HeardSound heard = heardSound(heardFrameNumbers(recording));
  EXPECT_EQ(heard.frames.size(), finalPosition / 4);
  for (std::size_t k = 0; k < heard.frames.size(); ++k) {
    ASSERT_EQ(heard.frames[k], static_cast<std::int64_t>(k)) << "heard frame " << k;
  }
  EXPECT_TRUE(heard.gapBefore(static_cast<std::size_t>(stoppedAt / 4))) << "no silence stopped";
  EXPECT_EQ(firstAlteredFrame(recording, file), recording.size() / 2);
}

TEST_F(DiskOutput, OtherRatesAreResampledToTheOutputRate) {
  constexpr int kSourceRate = 44100;
  constexpr double kFrequency = 1000.0;
  constexpr double kAmplitude = 0.5;
  const auto path =
      writeFile({kSourceRate, 2, kSourceRate, fixtures::sine(kFrequency, kSourceRate, kAmplitude)});
  const std::vector<float> heard = playThrough(path);
  const std::size_t frames = heard.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), kRate, 64.0) << "one second at the output rate";

  // Away from the edges: the tone's frequency, level and smoothness (no gap or click).
  int crossings = 0;
  float peak = 0.0f;
  float largestStep = 0.0f;
  const std::size_t from = kRate / 10;
  const std::size_t to = frames - kRate / 10;
  for (std::size_t f = from; f < to; ++f) {
    const float left = heard[2 * f];
    EXPECT_EQ(left, heard[2 * f + 1]);
    peak = std::max(peak, std::fabs(left));
    largestStep = std::max(largestStep, std::fabs(left - heard[2 * (f - 1)]));
    if ((left >= 0.0f) != (heard[2 * (f - 1)] >= 0.0f)) ++crossings;
  }
  const double seconds = static_cast<double>(to - from) / kRate;
  EXPECT_NEAR(crossings / 2.0 / seconds, kFrequency, 3.0);
  EXPECT_NEAR(peak, kAmplitude, 0.01);
  const double steepest = 2 * std::numbers::pi * kFrequency / kRate * kAmplitude;
  EXPECT_LT(largestStep, steepest * 1.05);
}

struct FoldCase {
  std::string name;
  std::vector<double> channelValues;  // a constant per source channel
  double left;
  double right;
  std::uint32_t channelMask = 0;  // the WAV channel mask; none means a plain WAV naming no speakers
};

std::ostream& operator<<(std::ostream& out, const FoldCase& c) { return out << c.name; }

class FoldDown : public DiskOutput, public testing::WithParamInterface<FoldCase> {};

TEST_P(FoldDown, EveryLayoutPlaysAsStereo) {
  const FoldCase& c = GetParam();
  const auto values = c.channelValues;
  const fixtures::Signal signal{
      kRate, static_cast<int>(values.size()), 4800,
      [values](std::int64_t, int channel) { return values[static_cast<std::size_t>(channel)]; },
      c.channelMask};
  const auto path = dir_ / "source.wav";
  fixtures::writeWav(
      path, signal,
      c.channelMask != 0 ? fixtures::WavEncoding::Pcm16Extensible : fixtures::WavEncoding::Pcm16);
  const std::vector<float> heard = playThrough(path);
  ASSERT_EQ(heard.size(), 2u * 4800);
  for (std::size_t f = 0; f < 4800; ++f) {
    ASSERT_NEAR(heard[2 * f], c.left, 1e-4) << "frame " << f;
    ASSERT_NEAR(heard[2 * f + 1], c.right, 1e-4) << "frame " << f;
  }
}

constexpr double kHalf = 0.70710678;

INSTANTIATE_TEST_SUITE_P(
    Layouts, FoldDown,
    testing::Values(FoldCase{"mono_to_both_sides", {0.25}, 0.25, 0.25},
                    FoldCase{"stereo_as_is", {0.25, -0.5}, 0.25, -0.5},
                    FoldCase{"five_one_centre_and_surrounds_at_minus_3_dB",
                             {0.1, 0.2, 0.3, 0.4, 0.05, 0.06},
                             0.1 + kHalf * 0.3 + kHalf * 0.05,
                             0.2 + kHalf * 0.3 + kHalf * 0.06},
                    // Without a layout, the order the loudness weighting
                    // uses: L R C / L R Ls Rs / L R C Ls Rs /
                    // L R C LFE Cs Ls Rs / L R C LFE Ls Rs Ls Rs.
                    FoldCase{"three_as_left_right_centre",
                             {0.1, 0.2, 0.3},
                             0.1 + kHalf * 0.3,
                             0.2 + kHalf * 0.3},
                    FoldCase{"four_as_fronts_and_surrounds",
                             {0.1, 0.2, 0.3, 0.4},
                             0.1 + kHalf * 0.3,
                             0.2 + kHalf * 0.4},
                    FoldCase{"five_as_fronts_centre_and_surrounds",
                             {0.1, 0.2, 0.3, 0.4, 0.05},
                             0.1 + kHalf * 0.3 + kHalf * 0.4,
                             0.2 + kHalf * 0.3 + kHalf * 0.05},
                    FoldCase{"seven_back_centre_to_both_sides_at_half",
                             {0.1, 0.2, 0.3, 0.4, 0.05, 0.06, 0.07},
                             0.1 + kHalf * 0.3 + 0.5 * 0.05 + kHalf * 0.06,
                             0.2 + kHalf * 0.3 + 0.5 * 0.05 + kHalf * 0.07},
                    FoldCase{"eight_two_pairs_of_surrounds",
                             {0.1, 0.2, 0.3, 0.4, 0.05, 0.06, 0.07, 0.08},
                             0.1 + kHalf * 0.3 + kHalf * 0.05 + kHalf * 0.07,
                             0.2 + kHalf * 0.3 + kHalf * 0.06 + kHalf * 0.08},
                    // With a layout, the file's speakers count.
                    FoldCase{"three_with_lfe_named_leaves_it_out", {0.1, 0.2, 0.3}, 0.1, 0.2, 0x0B},
                    FoldCase{"four_named_front_centre_and_lfe",
                             {0.1, 0.2, 0.3, 0.4},
                             0.1 + kHalf * 0.3,
                             0.2 + kHalf * 0.3,
                             0x0F},
                    FoldCase{"five_named_with_back_pair",
                             {0.1, 0.2, 0.3, 0.4, 0.05},
                             0.1 + kHalf * 0.3 + kHalf * 0.4,
                             0.2 + kHalf * 0.3 + kHalf * 0.05,
                             0x37},
                    FoldCase{"seven_named_side_pair_and_back_centre",
                             {0.1, 0.2, 0.3, 0.4, 0.05, 0.06, 0.07},
                             0.1 + kHalf * 0.3 + 0.5 * 0.05 + kHalf * 0.06,
                             0.2 + kHalf * 0.3 + 0.5 * 0.05 + kHalf * 0.07,
                             0x70F},
                    FoldCase{"eight_named_back_and_side_pairs",
                             {0.1, 0.2, 0.3, 0.4, 0.05, 0.06, 0.07, 0.08},
                             0.1 + kHalf * 0.3 + kHalf * 0.05 + kHalf * 0.07,
                             0.2 + kHalf * 0.3 + kHalf * 0.06 + kHalf * 0.08,
                             0x63F}),
    [](const testing::TestParamInfo<FoldCase>& param) { return param.param.name; });

}  // namespace
