// The six results as text: one decimal as printf writes it, the locale's separator, dB of
// the single-precision value, and the peak colour rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "audio/LoudnessFormat.h"

using loudness::Quantity;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct FormatCase {
  Quantity quantity;
  float level;  // as the add-on returns it
  const char* separator;
  const char* text;
};

TEST(LoudnessFormat, LabelsReadAsTheWindowShowsThem) {
  const FormatCase cases[] = {
      {Quantity::Integrated, -23.04f, ".", "-23.0 LU"},
      {Quantity::ShortTerm, -22.95f, ".", "-23.0 LU"},  // -22.9500007629...: rounds away
      {Quantity::Momentary, 0.25f, ".", "0.2 LU"},      // exactly half: to even, as printf
      {Quantity::Momentary, -0.04f, ".", "-0.0 LU"},
      {Quantity::Integrated, -kInf, ".", "-inf LU"},
      {Quantity::Integrated, -23.04f, ",", "-23,0 LU"},
      {Quantity::Range, std::pow(10.0f, 10.0f / 20.0f), ".", "10.0 dB"},
      {Quantity::Range, 1.0f, ",", "0,0 dB"},
      {Quantity::SamplePeak, 0.5f, ".", "-6.0 dB"},
      {Quantity::SamplePeak, 0.0f, ".", "-inf dB"},
      {Quantity::TruePeak, 2.0f, ",", "6,0 dB"},
      {Quantity::TruePeak, 1.0f, ".", "0.0 dB"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(loudness::formatLevel(c.quantity, c.level, c.separator), c.text)
        << "level " << c.level;
  }
}

TEST(LoudnessFormat, OneDecimalMatchesPrintfEverywhere) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> anyLevel(-200.0f, 50.0f);
  for (int i = 0; i < 20000; ++i) {
    // Half the values sit on the x.x5 boundaries, where rounding goes wrong most easily.
    float value = anyLevel(random);
    if (i % 2 == 0) value = std::round(value * 10.0f) / 10.0f + 0.05f;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f", static_cast<double>(value));
    ASSERT_EQ(loudness::formatOneDecimal(value, "."), expected) << value;
  }
}

// 20*log10 of the single value 0.7f (0.699999988...) is -3.0980393476...; the nearest single
// is -3.09803939 (worked out by hand with a calculator, as for 0.5 and 2).
TEST(LoudnessFormat, DecibelsAreTakenOfTheSingleValueAndRoundedToSingle) {
  EXPECT_EQ(loudness::shownValue(Quantity::TruePeak, 0.7f), -3.09803939f);
  EXPECT_EQ(loudness::shownValue(Quantity::SamplePeak, 0.5f), -6.02059984f);
  EXPECT_EQ(loudness::shownValue(Quantity::Range, 2.0f), 6.02059984f);
  EXPECT_EQ(loudness::shownValue(Quantity::Integrated, -23.5f), -23.5f);
}

TEST(LoudnessFormat, PeakTurnsRedAboveZeroAndWhenNotANumber) {
  EXPECT_FALSE(loudness::isAboveFullScale(0.0f));
  EXPECT_FALSE(loudness::isAboveFullScale(-kInf));
  EXPECT_FALSE(loudness::isAboveFullScale(loudness::shownValue(Quantity::SamplePeak, 1.0f)));
  EXPECT_TRUE(loudness::isAboveFullScale(0.01f));
  EXPECT_TRUE(loudness::isAboveFullScale(std::nanf("")));
  EXPECT_TRUE(loudness::isAboveFullScale(loudness::shownValue(Quantity::SamplePeak, -1.0f)));
}

}  // namespace
