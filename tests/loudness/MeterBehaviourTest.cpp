// The meter on its own: results that do not depend on how frames are split or which
// vectorisation runs, what it answers before and beyond the data, the rates and samples
// at the edges, and memory that does not grow with the channel count.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "MeterResults.h"
#include "MeterSignals.h"
#include "audio/engine/meter/Bs1770Meter.h"

using meter::Bs1770Meter;
using meter::FilterLayout;
using meter::InstructionSet;
using meter::runnableVectorisations;
using meter::Vectorisation;
using meter_test::kFiveOne;
using meter_test::kStereo;
using meter_test::measure;
using meter_test::Results;

namespace {

struct Layout {
  const char* name;
  std::vector<double> weights;
  int rate;
};

TEST(MeterReads, SameResultsWhateverTheReadSizesInEveryVectorisation) {
  const Layout layouts[] = {{"stereo 44.1 kHz", kStereo, 44100}, {"5.1 48 kHz", kFiveOne, 48000}};
  for (const Layout& layout : layouts) {
    const std::size_t channels = layout.weights.size();
    const std::vector<float> signal = meter_test::makeSignal(
        {meter_test::Kind::ToneBursts, -18.0}, layout.rate, static_cast<int>(channels),
        static_cast<std::int64_t>(3.3 * layout.rate) + 5);
    for (const Vectorisation how : runnableVectorisations()) {
      SCOPED_TRACE(std::string(layout.name) + ", " + meter::describe(how));
      Bs1770Meter whole(layout.rate, layout.weights, how);
      const Results expected = measure(whole, signal, channels, signal.size());
      for (const std::size_t read :
           {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{10007}}) {
        Bs1770Meter pieces(layout.rate, layout.weights, how);
        const Results r = measure(pieces, signal, channels, read);
        EXPECT_EQ(r.integrated, expected.integrated) << read << "-frame reads";
        EXPECT_EQ(r.range, expected.range) << read << "-frame reads";
        EXPECT_EQ(r.maxMomentary, expected.maxMomentary) << read << "-frame reads";
        EXPECT_EQ(r.maxShortTerm, expected.maxShortTerm) << read << "-frame reads";
        EXPECT_EQ(r.windows, expected.windows) << read << "-frame reads";
        EXPECT_EQ(r.momentary, expected.momentary) << read << "-frame reads";
        EXPECT_EQ(r.shortTerm, expected.shortTerm) << read << "-frame reads";
      }
    }
  }
}

// The vectorisations round differently (fused multiply-adds, block sums), never by more
// than a trace.
TEST(MeterReads, EveryVectorisationAgreesWithThePortableOne) {
  constexpr double kTrace = 1e-4;  // LU
  for (const std::vector<double>& weights :
       {std::vector<double>{1.0}, kStereo, kFiveOne, std::vector<double>(11, 1.0)}) {
    const int channels = static_cast<int>(weights.size());
    const std::vector<float> signal =
        meter_test::makeSignal({meter_test::Kind::PinkNoise, -23.0}, 48000, channels, 160000);
    Bs1770Meter portable(48000, weights, {InstructionSet::Portable, FilterLayout::AcrossTime});
    const Results expected = measure(portable, signal, weights.size(), 4096);
    for (const Vectorisation how : runnableVectorisations()) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + meter::describe(how));
      Bs1770Meter m(48000, weights, how);
      const Results r = measure(m, signal, weights.size(), 4096);
      EXPECT_NEAR(r.integrated, expected.integrated, kTrace);
      EXPECT_NEAR(r.range, expected.range, kTrace);
      for (std::size_t i = 0; i < r.windows.size(); ++i) {
        EXPECT_NEAR(r.windows[i], expected.windows[i], kTrace);
      }
      ASSERT_EQ(r.momentary.size(), expected.momentary.size());
      for (std::size_t i = 0; i < r.momentary.size(); ++i) {
        EXPECT_NEAR(r.momentary[i], expected.momentary[i], kTrace) << "step " << i;
        EXPECT_NEAR(r.shortTerm[i], expected.shortTerm[i], kTrace) << "step " << i;
      }
    }
  }
}

TEST(MeterEdges, RefusesWhatItCannotMeasure) {
  EXPECT_THROW(Bs1770Meter(0, kStereo), std::invalid_argument);
  EXPECT_THROW(Bs1770Meter(3999, kStereo), std::invalid_argument);
  EXPECT_THROW(Bs1770Meter(2822401, kStereo), std::invalid_argument);
  EXPECT_THROW(Bs1770Meter(48000, {}), std::invalid_argument);
  EXPECT_THROW(Bs1770Meter(48000, {1.0, -1.0}), std::invalid_argument);
  EXPECT_THROW(Bs1770Meter(48000, {1.0, std::nan("")}), std::invalid_argument);
  EXPECT_THROW(Bs1770Meter(48000, {std::numeric_limits<double>::infinity()}),
               std::invalid_argument);
  Bs1770Meter m(48000, kStereo);
  EXPECT_THROW(m.window(0), std::out_of_range);
  EXPECT_THROW(m.window(3001), std::out_of_range);
}

TEST(MeterEdges, BeforeAnyFrameEverythingIsSilence) {
  const Bs1770Meter m(48000, kStereo);
  const double silence = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(m.integrated(), silence);
  EXPECT_EQ(m.window(400), silence);
  EXPECT_EQ(m.window(1), silence);
  EXPECT_EQ(m.range(), 0.0);
  EXPECT_EQ(m.maxMomentary(), silence);
  EXPECT_EQ(m.maxShortTerm(), silence);
  EXPECT_TRUE(m.momentaryHistory().empty());
  EXPECT_TRUE(m.shortTermHistory().empty());
}

TEST(MeterEdges, StepsAreTheRateOverTenRounded) {
  const struct {
    int rate;
    std::int64_t step;
  } cases[] = {{8000, 800}, {11025, 1103}, {44100, 4410}, {44104, 4410}, {1536000, 153600}};
  for (const auto& c : cases) EXPECT_EQ(Bs1770Meter(c.rate, kStereo).stepFrames(), c.step);
}

// The history's first entries count the time before the start as silence: a steady tone
// from the first frame reads 10*log10(k/4) LU low at the end of step k < 4.
TEST(MeterEdges, TheFirstStepsOfTheHistoryCountSilenceBeforeTheStart) {
  Bs1770Meter m(48000, kStereo);
  const std::vector<float> tone =
      meter_test::makeSignal({meter_test::Kind::Sine, -20.0, 1000.0}, 48000, 2, 48000);
  m.addFrames(tone.data(), 48000);
  const auto history = m.momentaryHistory();
  ASSERT_EQ(history.size(), 10u);
  const double steady = history[9];
  EXPECT_NEAR(history[0], steady - 6.02, 0.05);
  EXPECT_NEAR(history[1], steady - 3.01, 0.05);
  EXPECT_NEAR(history[2], steady - 1.25, 0.05);
  EXPECT_NEAR(history[3], steady, 0.05);
}

// The EBU Tech 3341 tone (stereo 1 kHz at -23 dBFS reads -23 LUFS) at rates well beyond the
// differential table.
TEST(MeterEdges, HighestRatesMeasureTheReferenceTone) {
  for (const int rate : {705600, 1536000, 2822400}) {
    Bs1770Meter m(rate, kStereo);
    const std::size_t frames = static_cast<std::size_t>(rate) * 3 / 2;
    std::vector<float> tone(frames * 2);
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    for (std::size_t f = 0; f < frames; ++f) {
      tone[2 * f] = tone[2 * f + 1] =
          static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * f / rate));
    }
    m.addFrames(tone.data(), frames);
    EXPECT_NEAR(m.integrated(), -23.0, 0.05) << rate << " Hz";
    EXPECT_NEAR(m.window(400), -23.0, 0.05) << rate << " Hz";
  }
}

TEST(MeterEdges, TheLargestFloatsGiveNumbersNeverNaN) {
  Bs1770Meter m(48000, kStereo);
  std::vector<float> loud(2 * 48000 * 4);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 2) % 3 == 0 ? FLT_MAX : -FLT_MAX;
  m.addFrames(loud.data(), loud.size() / 2);
  for (const double value : {m.integrated(), m.range(), m.window(3000), m.window(1),
                             m.maxMomentary(), m.maxShortTerm()}) {
    EXPECT_FALSE(std::isnan(value));
  }
  EXPECT_GT(m.integrated(), 300.0);
  EXPECT_TRUE(std::isfinite(m.range()));
}

// The meter keeps one float per frame for 3 s and a few numbers per step, whatever the
// channel count (the borrowed meter kept 3 s of samples per channel: 2.3 GB here).
TEST(MeterEdges, MemoryDoesNotGrowWithTheChannelCount) {
  const Bs1770Meter mono(1536000, {1.0});
  const Bs1770Meter wide(1536000, std::vector<double>(64, 1.0));
  EXPECT_LT(wide.memoryBytes(), 20u << 20);
  EXPECT_LT(wide.memoryBytes() - mono.memoryBytes(), 300u << 10);
}

}  // namespace
