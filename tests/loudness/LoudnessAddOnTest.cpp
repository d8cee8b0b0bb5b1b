// The add-on's calls: what they accept, what they measure, and what silence and
// out-of-range input give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "LoudnessTestFiles.h"

using namespace loudness_test;

namespace {

constexpr float kUntouched = 123.0f;

class LoudnessAddOn : public testing::Test {
 protected:
  std::filesystem::path writeSine(const std::string& name, double dbfs, double seconds,
                                  fixtures::WavEncoding encoding = fixtures::WavEncoding::Pcm24) {
    const auto path = dir_ / name;
    fixtures::writeWav(path, {48000, 2, static_cast<std::int64_t>(seconds * 48000), sineAt(dbfs)},
                       encoding);
    return path;
  }
  fixtures::TempDir dir_;
};

TEST_F(LoudnessAddOn, StartRefusesABadChannelOrBadFlags) {
  const HSTREAM channel = fixtures::openStream(writeSine("a.wav", -23, 1));
  ASSERT_NE(channel, 0u);
  struct Case {
    DWORD channel;
    DWORD flags;
    int code;
  };
  const Case cases[] = {
      {0, 0x800F, BASS_ERROR_HANDLE},
      {channel + 1000, 0x800F, BASS_ERROR_HANDLE},
      {channel, 0, BASS_ERROR_ILLEGAL},
      {channel, 0x8000, BASS_ERROR_ILLEGAL},
      {channel, 0x10, BASS_ERROR_ILLEGAL},
      {channel, 0x800F | 0x10000, BASS_ERROR_ILLEGAL},
      {channel, 0x80000001, BASS_ERROR_ILLEGAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    EXPECT_EQ(BASS_Loudness_Start(c.channel, c.flags, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  EXPECT_TRUE(BASS_StreamFree(channel));
}

// The range band's edges: for a steady -23 dBFS tone every short-term value is -23.0 LUFS,
// so both percentiles are; silence passes no gate and gives 0 for both.
TEST_F(LoudnessAddOn, TheRangeBandLiesAtTheLevelsOfTheShortTermValues) {
  struct Case {
    double dbfs;
    double low, high;
  };
  for (const Case c : {Case{-23.0, -23.0, -23.0}, Case{-200.0, 0.0, 0.0}}) {
    SCOPED_TRACE(c.dbfs);
    const HSTREAM channel =
        fixtures::openStream(writeSine("band.wav", c.dbfs, 5, fixtures::WavEncoding::Float32));
    const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything, 0);
    ASSERT_NE(meter, 0u);
    readToEnd(channel);
    float low = kUntouched;
    float high = kUntouched;
    EXPECT_TRUE(BASS_Loudness_GetLevel(meter, BASS_LOUDNESS_GET_RANGE_LOW, &low));
    EXPECT_TRUE(BASS_Loudness_GetLevel(meter, BASS_LOUDNESS_GET_RANGE_HIGH, &high));
    EXPECT_NEAR(low, c.low, 0.02);
    EXPECT_NEAR(high, c.high, 0.02);
    BASS_StreamFree(channel);
  }
}

TEST_F(LoudnessAddOn, GetLevelRefusesModesNotMeasuredAndLeavesTheValue) {
  const HSTREAM channel = fixtures::openStream(writeSine("a.wav", -6.0206, 2));
  const HLOUDNESS peakOnly = BASS_Loudness_Start(channel, BASS_LOUDNESS_PEAK, 0);
  const HLOUDNESS everything = BASS_Loudness_Start(channel, kEverything, 0);
  ASSERT_NE(peakOnly, 0u);
  ASSERT_NE(everything, 0u);
  readToEnd(channel);

  struct Case {
    HLOUDNESS handle;
    DWORD mode;
  };
  const Case refused[] = {
      {peakOnly, BASS_LOUDNESS_GET_INTEGRATED},
      {peakOnly, BASS_LOUDNESS_GET_RANGE},
      {peakOnly, BASS_LOUDNESS_GET_TRUEPEAK},
      {peakOnly, kMomentary},
      {peakOnly, BASS_LOUDNESS_GET_MAX_MOMENTARY},
      {peakOnly, BASS_LOUDNESS_GET_MAX_SHORTTERM},
      {everything, 0},
      {everything, 3},
      {everything, 0x100},
      {peakOnly, BASS_LOUDNESS_GET_RANGE_LOW},
      {everything, BASS_LOUDNESS_GET_MAX_MOMENTARY | BASS_LOUDNESS_GET_MAX_SHORTTERM},
      {everything, kMomentary | 1},
      {everything, BASS_LOUDNESS_GET_WINDOW(3001)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
    float value = kUntouched;
    EXPECT_FALSE(BASS_Loudness_GetLevel(c.handle, c.mode, &value));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL);
    EXPECT_EQ(value, kUntouched);
  }
  EXPECT_FALSE(BASS_Loudness_GetLevel(everything, BASS_LOUDNESS_GET_PEAK, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL);

  float peak = kUntouched;
  EXPECT_TRUE(BASS_Loudness_GetLevel(peakOnly, BASS_LOUDNESS_GET_PEAK, &peak));
  EXPECT_EQ(BASS_ErrorGetCode(), 0);
  EXPECT_NEAR(peak, 0.5f, 1e-4f);
  EXPECT_TRUE(BASS_StreamFree(channel));
}

TEST_F(LoudnessAddOn, MeasuresEveryValueOfASteadySine) {
  const HSTREAM channel = fixtures::openStream(writeSine("a.wav", -23, 10));
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_NE(meter, 0u);
  readToEnd(channel);
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), -23.0, 0.05);
  EXPECT_NEAR(levelOf(meter, kShortTerm), -23.0, 0.05);
  EXPECT_NEAR(levelOf(meter, kMomentary), -23.0, 0.05);
  EXPECT_NEAR(decibels(levelOf(meter, BASS_LOUDNESS_GET_RANGE)), 0.0, 0.05);
  EXPECT_NEAR(decibels(levelOf(meter, BASS_LOUDNESS_GET_PEAK)), -23.0, 0.01);
  EXPECT_NEAR(decibels(levelOf(meter, BASS_LOUDNESS_GET_TRUEPEAK)), -23.0, 0.05);
  // Any window up to 3 s answers; a steady tone reads the same in each.
  for (DWORD ms : {1u, 100u, 1000u, 2999u}) {
    EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_WINDOW(ms)), -23.0, 0.1) << ms << " ms";
  }
  BASS_StreamFree(channel);
}

TEST_F(LoudnessAddOn, SilenceGivesNegativeInfinityAndZeroPeaksNeverNaN) {
  const auto path = dir_ / "silence.wav";
  fixtures::writeWav(path, {48000, 2, 5 * 48000, [](std::int64_t, int) { return 0.0; }});
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_NE(meter, 0u);
  constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), kMinusInfinity) << "before any read";
  EXPECT_EQ(levelOf(meter, kMomentary), kMinusInfinity) << "before any read";
  readToEnd(channel);
  EXPECT_EQ(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), kMinusInfinity);
  EXPECT_EQ(levelOf(meter, kShortTerm), kMinusInfinity);
  EXPECT_EQ(levelOf(meter, kMomentary), kMinusInfinity);
  EXPECT_EQ(levelOf(meter, BASS_LOUDNESS_GET_RANGE), 1.0f) << "a range of 0 LU";
  EXPECT_EQ(levelOf(meter, BASS_LOUDNESS_GET_PEAK), 0.0f);
  EXPECT_EQ(levelOf(meter, BASS_LOUDNESS_GET_TRUEPEAK), 0.0f);
  BASS_StreamFree(channel);
}

TEST_F(LoudnessAddOn, FloatAboveFullScaleKeepsItsPeaks) {
  const auto path = dir_ / "hot.wav";
  fixtures::writeWav(path, {48000, 2, 2 * 48000, fixtures::sine(997.0, 48000, 2.0)},
                     fixtures::WavEncoding::Float32);
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  readToEnd(channel);
  EXPECT_NEAR(decibels(levelOf(meter, BASS_LOUDNESS_GET_PEAK)), 6.02, 0.01);
  EXPECT_GE(levelOf(meter, BASS_LOUDNESS_GET_TRUEPEAK), levelOf(meter, BASS_LOUDNESS_GET_PEAK));
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), 6.02, 0.1)
      << "a full-scale stereo sine reads 0 LUFS; twice full scale +6";
  BASS_StreamFree(channel);
}

TEST_F(LoudnessAddOn, SamplesThatAreNotNumbersDoNotPoisonTheMeasurement) {
  const auto path = dir_ / "nan.wav";
  const auto sine = sineAt(-23);
  fixtures::writeWav(path,
                     {48000, 2, 6 * 48000,
                      [&](std::int64_t f, int c) {
                        if (f == 48000) return std::numeric_limits<double>::quiet_NaN();
                        if (f == 96000)
                          return c == 0 ? std::numeric_limits<double>::infinity() : 0.0;
                        return sine(f, c);
                      }},
                     fixtures::WavEncoding::Float32);
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  readToEnd(channel);
  for (DWORD mode : {BASS_LOUDNESS_GET_INTEGRATED, kShortTerm, kMomentary, BASS_LOUDNESS_GET_RANGE,
                     BASS_LOUDNESS_GET_PEAK, BASS_LOUDNESS_GET_TRUEPEAK}) {
    EXPECT_FALSE(std::isnan(levelOf(meter, mode))) << "mode " << mode;
  }
  EXPECT_NEAR(levelOf(meter, kShortTerm), -23.0, 0.05) << "the filters recovered";
  BASS_StreamFree(channel);
}

TEST_F(LoudnessAddOn, MeasuresOnlyWhatIsReadAfterTheStart) {
  const auto path = dir_ / "steps.wav";
  const auto loud = sineAt(-20);
  const auto quiet = sineAt(-30);
  fixtures::writeWav(path, {48000, 2, 20 * 48000, [&](std::int64_t f, int c) {
                              return f < 10 * 48000 ? loud(f, c) : quiet(f, c);
                            }});
  const HSTREAM channel = fixtures::openStream(path);
  std::vector<float> half(10 * 48000 * 2);
  ASSERT_EQ(BASS_ChannelGetData(channel, half.data(), static_cast<DWORD>(half.size() * 4)),
            half.size() * 4);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  readToEnd(channel);
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED), -30.0, 0.05);
  EXPECT_NEAR(decibels(levelOf(meter, BASS_LOUDNESS_GET_PEAK)), -30.0, 0.01);
  BASS_StreamFree(channel);
}

// A stereo 1 kHz sine at X dBFS reads X LUFS: 1 s at -30, then 1.55 s at -20, so 25 whole
// steps of 4800 frames and half a step more.
TEST_F(LoudnessAddOn, HistoryGivesEveryStepWithItsMaxima) {
  const auto path = dir_ / "rise.wav";
  const auto quiet = sineAt(-30);
  const auto loud = sineAt(-20);
  fixtures::writeWav(path, {48000, 2, 122400, [&](std::int64_t f, int c) {
                              return f < 48000 ? quiet(f, c) : loud(f, c);
                            }});
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything, 0);
  ASSERT_NE(meter, 0u);
  EXPECT_EQ(BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0), 0)
      << "nothing read yet";
  EXPECT_EQ(levelOf(meter, BASS_LOUDNESS_GET_MAX_MOMENTARY),
            -std::numeric_limits<float>::infinity());
  readToEnd(channel);

  EXPECT_EQ(BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0), 25);
  EXPECT_EQ(BASS_ErrorGetCode(), 0);
  std::vector<float> momentary(30, kUntouched);
  ASSERT_EQ(BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_MOMENTARY_MS, momentary.data(), 30), 25);
  EXPECT_NEAR(momentary[0], -30.0 - 6.02, 0.05) << "300 of the first 400 ms are before the start";
  EXPECT_NEAR(momentary[9], -30.0, 0.05) << "0.6 to 1.0 s";
  EXPECT_NEAR(momentary[24], -20.0, 0.05) << "2.1 to 2.5 s";
  EXPECT_EQ(momentary[25], kUntouched) << "no more than the steps so far";

  std::vector<float> shortTerm(10, kUntouched);
  ASSERT_EQ(BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_SHORTTERM_MS, shortTerm.data(), 5), 25);
  EXPECT_EQ(shortTerm[5], kUntouched) << "no more than asked for";
  EXPECT_NEAR(shortTerm[4], -30.0 - 7.78, 0.05) << "0.5 s of the 3 s ending at 0.5 s";
  std::vector<float> all(25);
  ASSERT_EQ(BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_SHORTTERM_MS, all.data(), 25), 25);
  // 0.5 s before the start, 1 s at -30 and 1.5 s at -20: 10*log10((0.001 + 1.5*0.01) / 3).
  EXPECT_NEAR(all[24], -22.73, 0.05);

  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_MAX_MOMENTARY), -20.0, 0.05);
  EXPECT_NEAR(levelOf(meter, BASS_LOUDNESS_GET_MAX_SHORTTERM), -22.73, 0.05);
  EXPECT_TRUE(BASS_Loudness_Stop(meter));
  BASS_StreamFree(channel);
}

TEST_F(LoudnessAddOn, HistoryRefusesWhatItDoesNotKeep) {
  const HSTREAM channel = fixtures::openStream(writeSine("a.wav", -23, 1));
  const HLOUDNESS peakOnly = BASS_Loudness_Start(channel, BASS_LOUDNESS_PEAK, 0);
  const HLOUDNESS rangeOnly = BASS_Loudness_Start(channel, BASS_LOUDNESS_RANGE, 0);
  const HLOUDNESS freed = BASS_Loudness_Start(channel, kEverything, 0);
  ASSERT_TRUE(BASS_Loudness_Stop(freed));
  readToEnd(channel);
  float level = kUntouched;
  struct Case {
    HLOUDNESS handle;
    DWORD windowMs;
    float* levels;
    DWORD count;
    int code;
  };
  const Case cases[] = {
      {0, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0, BASS_ERROR_HANDLE},
      {freed, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0, BASS_ERROR_HANDLE},
      {peakOnly, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0, BASS_ERROR_ILLEGAL},
      {rangeOnly, BASS_LOUDNESS_MOMENTARY_MS + 1, nullptr, 0, BASS_ERROR_ILLEGAL},
      {rangeOnly, 0, nullptr, 0, BASS_ERROR_ILLEGAL},
      {rangeOnly, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 1, BASS_ERROR_ILLEGAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.windowMs << ", count " << c.count);
    EXPECT_EQ(BASS_Loudness_GetHistory(c.handle, c.windowMs, c.levels, c.count), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  EXPECT_EQ(BASS_Loudness_GetHistory(rangeOnly, BASS_LOUDNESS_SHORTTERM_MS, &level, 1), 10);
  EXPECT_NE(level, kUntouched);
  EXPECT_TRUE(BASS_StreamFree(channel));
  EXPECT_EQ(BASS_Loudness_GetHistory(rangeOnly, BASS_LOUDNESS_SHORTTERM_MS, nullptr, 0), 10)
      << "outlives its channel without BASS_LOUDNESS_AUTOFREE";
  EXPECT_TRUE(BASS_Loudness_Stop(rangeOnly));
  EXPECT_TRUE(BASS_Loudness_Stop(peakOnly));
}

TEST_F(LoudnessAddOn, MeasurementsStartedOnManyThreadsAtOnceAgree) {
  const auto path = writeSine("a.wav", -23, 3);
  std::vector<float> integrated(6, 0.0f);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < integrated.size(); ++i) {
    threads.emplace_back([&, i] {
      const HSTREAM channel = fixtures::openStream(path);
      const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
      readToEnd(channel);
      integrated[i] = levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED);
      BASS_StreamFree(channel);
    });
  }
  for (auto& t : threads) t.join();
  for (float value : integrated) EXPECT_NEAR(value, -23.0, 0.05);
}

}  // namespace
