// The gating histograms an album sums: gating a histogram lies within a bin (0.01 LU) of
// gating the values themselves, over spread, music-like and two-level distributions;
// a histogram of three hours of values stays a few thousand bins; summed histograms gate as
// the values of both together; the interface refuses a histogram out of order.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/BASSloud.h"
#include "audio/engine/meter/LoudnessHistogram.h"

namespace {

struct Distribution {
  const char* name;
  std::vector<float> (*values)();
};

// Three hours of 100 ms steps.
constexpr std::size_t kThreeHours = 3 * 3600 * 10;

std::vector<float> spread() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-65.0f, -5.0f);
  std::vector<float> values(kThreeHours);
  for (float& v : values) v = level(random);
  return values;
}

// Most values at -14 LUFS, a tail down into the absolute gate and silence between.
std::vector<float> musicLike() {
  std::mt19937 random(11);
  std::normal_distribution<float> loud(-14.0f, 3.0f);
  std::uniform_real_distribution<float> soft(-80.0f, -20.0f);
  std::vector<float> values(kThreeHours);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = i % 10 == 0 ? -INFINITY : i % 7 == 0 ? soft(random) : loud(random);
  }
  return values;
}

// Two steady levels 10 LU apart: every value sits on one of two bins.
std::vector<float> twoLevels() {
  std::vector<float> values(kThreeHours, -20.004f);
  for (std::size_t i = 0; i < values.size(); i += 10) values[i] = -10.0f;
  return values;
}

class HistogramGating : public ::testing::TestWithParam<Distribution> {};

TEST_P(HistogramGating, LiesWithinABinOfGatingTheValues) {
  const std::vector<float> values = GetParam().values();
  const meter::Histogram bins = meter::histogramOf(values);
  EXPECT_TRUE(meter::isWellFormed(bins));
  EXPECT_LE(bins.size(), 100u * 100u) << "one bin per 0.01 LU of spread at most";
  EXPECT_NEAR(meter::gatedLoudness(bins), meter::gatedLoudness(std::span<const float>(values)),
              0.01);
  const meter::RangeEdges exact = meter::loudnessRangeEdges(std::span<const float>(values));
  const meter::RangeEdges binned = meter::loudnessRangeEdges(bins);
  EXPECT_NEAR(binned.low, exact.low, 0.01);
  EXPECT_NEAR(binned.high, exact.high, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Distributions, HistogramGating,
                         ::testing::Values(Distribution{"Spread", spread},
                                           Distribution{"MusicLike", musicLike},
                                           Distribution{"TwoLevels", twoLevels}),
                         [](const auto& tested) { return std::string(tested.param.name); });

std::vector<BASS_LOUDNESS_BIN> asInterface(const meter::Histogram& bins) {
  std::vector<BASS_LOUDNESS_BIN> out;
  for (const auto& bin : bins) out.push_back({bin.index, bin.count, bin.energy});
  return out;
}

TEST(HistogramInterface, SummedHistogramsGateAsTheValuesOfBoth) {
  // A loud track and a quiet one: the quiet one's blocks fall below the album's gate.
  const std::vector<float> loud(3000, -12.0f);
  const std::vector<float> quiet(3000, -30.0f);
  // Apart by more than a bin, the two histograms' sum is the quiet one's bins, then the loud's.
  std::vector<BASS_LOUDNESS_BIN> sum = asInterface(meter::histogramOf(quiet));
  for (const auto& bin : asInterface(meter::histogramOf(loud))) sum.push_back(bin);
  float level = 0.0f;
  ASSERT_TRUE(BASS_Loudness_GetHistogramLevel(sum.data(), static_cast<DWORD>(sum.size()),
                                              BASS_LOUDNESS_GET_INTEGRATED, &level));
  EXPECT_NEAR(level, -12.0f, 0.001f);
  ASSERT_TRUE(BASS_Loudness_GetHistogramLevel(sum.data(), static_cast<DWORD>(sum.size()),
                                              BASS_LOUDNESS_GET_RANGE, &level));
  // Both within 20 LU of the mean: from the quiet level (10th percentile) to the loud.
  EXPECT_NEAR(20.0f * std::log10(level), 18.0f, 0.01f);
}

TEST(HistogramInterface, RefusesBinsOutOfOrderEmptyOrWithoutEnergy) {
  float level = 1.0f;
  EXPECT_TRUE(BASS_Loudness_GetHistogramLevel(nullptr, 0, BASS_LOUDNESS_GET_INTEGRATED, &level));
  EXPECT_TRUE(std::isinf(level) && level < 0) << "no block: silence";
  const std::vector<std::vector<BASS_LOUDNESS_BIN>> bad = {
      {{-2000, 1, 0.01}, {-2100, 1, 0.001}},  // out of order
      {{-2000, 1, 0.01}, {-2000, 1, 0.01}},   // one index twice
      {{-2000, 0, 0.01}},                     // empty
      {{-2000, 1, 0.0}},                      // no energy
  };
  for (const auto& bins : bad) {
    level = 5.0f;
    EXPECT_FALSE(BASS_Loudness_GetHistogramLevel(bins.data(), static_cast<DWORD>(bins.size()),
                                                 BASS_LOUDNESS_GET_INTEGRATED, &level));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL);
    EXPECT_EQ(level, 5.0f);
  }
  const std::vector<BASS_LOUDNESS_BIN> good = {{-2000, 1, 0.01}};
  EXPECT_FALSE(BASS_Loudness_GetHistogramLevel(good.data(), 1, BASS_LOUDNESS_GET_PEAK, &level));
  EXPECT_FALSE(
      BASS_Loudness_GetHistogramLevel(good.data(), 1, BASS_LOUDNESS_GET_INTEGRATED, nullptr));
}

}  // namespace
