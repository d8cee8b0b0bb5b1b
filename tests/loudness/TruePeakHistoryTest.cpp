// BASS_Loudness_GetTruePeakHistory on a file whose peaks are placed by hand: short tone bursts
// at a quarter of the rate, phased so that every sample misses the crest by 45 degrees (the
// samples read 3 dB below the burst's true peak), at known times and levels over a steady
// background; the step in progress at the end of the file; the queries it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "LoudnessTestFiles.h"

using namespace loudness_test;

namespace {

constexpr int kRate = 48000;
constexpr float kUntouched = 12345.0f;

// A burst in the left channel: a quarter-rate tone of peak amplitude, faded in and out over
// 10 ms (so that switching it on rings no higher than the tone), flat between.
struct Burst {
  double startSeconds;
  double seconds;
  double amplitude;
};

double burstSample(const Burst& burst, std::int64_t frame) {
  const double t = static_cast<double>(frame) / kRate - burst.startSeconds;
  if (t < 0.0 || t >= burst.seconds) return 0.0;
  constexpr double kFade = 0.010;
  const double edge = std::min(t, burst.seconds - t);
  const double gain = edge >= kFade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / kFade);
  return gain * burst.amplitude * std::sin(2.0 * std::numbers::pi * (frame / 4.0 + 0.125));
}

// 10.05 s: the right channel a 1 kHz sine at -20 dBFS throughout, the left silent but for
// four bursts. Their true peaks: 0 dBTP at 2.00 s (step 20), -6.02 at 5.30 s (step 53), -0.50
// at 7.45 s (step 74, ending on its last frame), 0 dBTP at 10.00 s in the last, half step.
const Burst kBursts[] = {
    {2.00, 0.050, 1.0}, {5.30, 0.030, 0.5}, {7.45, 0.050, 0.944}, {10.00, 0.040, 1.0}};

class TruePeakHistory : public testing::Test {
 protected:
  std::filesystem::path writeBursts() {
    const auto path = dir_ / "bursts.wav";
    const auto background = sineAt(-20.0, kRate);
    fixtures::writeWav(path,
                       {kRate, 2, 482400,
                        [&](std::int64_t f, int c) {
                          if (c == 1) return background(f, c);
                          double sample = 0.0;
                          for (const Burst& burst : kBursts) sample += burstSample(burst, f);
                          return sample;
                        }},
                       fixtures::WavEncoding::Float32);
    return path;
  }
  fixtures::TempDir dir_;
};

TEST_F(TruePeakHistory, EachStepHoldsTheTruePeakOfItsOwnFrames) {
  const HSTREAM channel = fixtures::openStream(writeBursts());
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything, 0);
  ASSERT_NE(meter, 0u);
  EXPECT_EQ(BASS_Loudness_GetTruePeakHistory(meter, nullptr, 0), 0) << "nothing read yet";
  ASSERT_TRUE(BASS_Loudness_Measure(meter, 1, nullptr, nullptr));

  // 100 whole steps and the half step that ends the file.
  EXPECT_EQ(BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0), 100);
  ASSERT_EQ(BASS_Loudness_GetTruePeakHistory(meter, nullptr, 0), 101);
  std::vector<float> peaks(102, kUntouched);
  ASSERT_EQ(BASS_Loudness_GetTruePeakHistory(meter, peaks.data(), 102), 101);
  EXPECT_EQ(BASS_ErrorGetCode(), 0);
  EXPECT_EQ(peaks[101], kUntouched) << "no more than the steps begun";

  const struct {
    std::size_t step;
    double dbtp;
  } expected[] = {{20, 0.0}, {53, -6.02}, {74, -0.50}, {100, 0.0}};
  for (std::size_t step = 0; step < 101; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    double dbtp = -20.0;  // the background alone
    for (const auto& e : expected) {
      if (e.step == step) dbtp = e.dbtp;
    }
    EXPECT_NEAR(decibels(peaks[step]), dbtp, 0.1);
  }
  // The largest step is the file's true peak; its samples alone read 3 dB lower.
  float largest = 0.0f;
  for (std::size_t step = 0; step < 101; ++step) largest = std::max(largest, peaks[step]);
  EXPECT_EQ(largest, levelOf(meter, BASS_LOUDNESS_GET_TRUEPEAK));
  EXPECT_NEAR(decibels(levelOf(meter, BASS_LOUDNESS_GET_PEAK)), -3.01, 0.05);

  std::vector<float> first(3, kUntouched);
  ASSERT_EQ(BASS_Loudness_GetTruePeakHistory(meter, first.data(), 2), 101);
  EXPECT_EQ(first[2], kUntouched) << "no more than asked for";
  EXPECT_TRUE(BASS_Loudness_Stop(meter));
  EXPECT_TRUE(BASS_StreamFree(channel));
}

TEST_F(TruePeakHistory, ReadInPartsEveryStepIsAsReadStraightThrough) {
  // The bursts' file three times over, 30.15 s: long enough to be measured in two parts,
  // which meet at a step.
  const auto path = dir_ / "thrice.wav";
  const auto background = sineAt(-20.0, kRate);
  fixtures::writeWav(path,
                     {kRate, 2, 3 * 482400,
                      [&](std::int64_t f, int c) {
                        if (c == 1) return background(f, c);
                        double sample = 0.0;
                        for (const Burst& burst : kBursts) sample += burstSample(burst, f % 482400);
                        return sample;
                      }},
                     fixtures::WavEncoding::Float32);
  // With the loudness the parts start on a step; with the true peak alone anywhere, so that a
  // step is shared by the parts either side of a join.
  for (const DWORD flags : {kEverything, BASS_LOUDNESS_TRUEPEAK}) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    std::vector<float> histories[2];
    for (const DWORD threads : {1u, 2u}) {
      const HSTREAM channel = fixtures::openStream(path);
      const HLOUDNESS meter = BASS_Loudness_Start(channel, flags, 0);
      ASSERT_TRUE(BASS_Loudness_Measure(meter, threads, nullptr, nullptr));
      std::vector<float>& peaks = histories[threads - 1];
      peaks.resize(static_cast<std::size_t>(BASS_Loudness_GetTruePeakHistory(meter, nullptr, 0)));
      BASS_Loudness_GetTruePeakHistory(meter, peaks.data(), static_cast<DWORD>(peaks.size()));
      EXPECT_TRUE(BASS_Loudness_Stop(meter));
      EXPECT_TRUE(BASS_StreamFree(channel));
    }
    ASSERT_EQ(histories[0].size(), 302u) << "301 whole steps and a half";
    EXPECT_EQ(histories[1], histories[0]);
    EXPECT_NEAR(decibels(histories[0][201 + 20]), 0.0, 0.1) << "the third copy's first burst";
  }
}

TEST_F(TruePeakHistory, RefusesWhatItDoesNotKeep) {
  const HSTREAM channel = fixtures::openStream(writeBursts());
  const HLOUDNESS loudnessOnly = BASS_Loudness_Start(channel, BASS_LOUDNESS_INTEGRATED, 0);
  const HLOUDNESS peakOnly = BASS_Loudness_Start(channel, BASS_LOUDNESS_TRUEPEAK, 0);
  const HLOUDNESS withoutSteps =
      BASS_Loudness_Start(channel, BASS_LOUDNESS_TRUEPEAK | BASS_LOUDNESS_NOPEAKHISTORY, 0);
  readToEnd(channel);
  struct Case {
    HLOUDNESS handle;
    float* peaks;
    DWORD count;
    int code;
  };
  const Case cases[] = {
      {0, nullptr, 0, BASS_ERROR_HANDLE},
      {loudnessOnly, nullptr, 0, BASS_ERROR_ILLEGAL},
      {peakOnly, nullptr, 1, BASS_ERROR_ILLEGAL},
      {withoutSteps, nullptr, 0, BASS_ERROR_ILLEGAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "handle " << c.handle << ", count " << c.count);
    EXPECT_EQ(BASS_Loudness_GetTruePeakHistory(c.handle, c.peaks, c.count), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  // A true peak measured without the loudness still keeps its steps.
  EXPECT_EQ(BASS_Loudness_GetTruePeakHistory(peakOnly, nullptr, 0), 101);
  // Without its steps, the very same true peak over everything.
  EXPECT_EQ(levelOf(withoutSteps, BASS_LOUDNESS_GET_TRUEPEAK),
            levelOf(peakOnly, BASS_LOUDNESS_GET_TRUEPEAK));
  EXPECT_TRUE(BASS_Loudness_Stop(withoutSteps));
  EXPECT_TRUE(BASS_Loudness_Stop(loudnessOnly));
  EXPECT_TRUE(BASS_Loudness_Stop(peakOnly));
  EXPECT_TRUE(BASS_StreamFree(channel));
}

}  // namespace
