// A signal measured in parts (each later part by a meter of its own, placed where the part
// starts, warmed up on the half second before it, then appended) gives what one meter
// reading it straight through gives: loudness, range, windows, history and peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeterResults.h"
#include "MeterSignals.h"
#include "SameLevels.h"
#include "audio/engine/meter/Bs1770Meter.h"
#include "audio/engine/meter/PeakMeter.h"

using loudness_test::agree;
using loudness_test::expectSameHistories;
using meter::Bs1770Meter;
using meter::PeakMeter;
using meter_test::kFiveOne;
using meter_test::kStereo;
using meter_test::measure;
using meter_test::Results;
using meter_test::resultsOf;

namespace {

// Frames before a part that its meter filters without measuring: half a second, as the
// engine runs it in.
std::int64_t warmUpFrames(int rate) { return rate / 2; }

// Measures signal in parts starting at the given frames (after the first, which starts at
// 0), each a multiple of the step, in reads of readFrames.
Results measureInParts(int rate, const std::vector<double>& weights,
                       const std::vector<float>& signal, const std::vector<std::int64_t>& starts,
                       std::size_t readFrames) {
  const std::size_t channels = weights.size();
  const std::int64_t frames = static_cast<std::int64_t>(signal.size() / channels);
  std::vector<std::int64_t> edges = {0};
  edges.insert(edges.end(), starts.begin(), starts.end());
  edges.push_back(frames);
  std::vector<std::unique_ptr<Bs1770Meter>> parts;
  for (std::size_t p = 0; p + 1 < edges.size(); ++p) {
    auto part = std::make_unique<Bs1770Meter>(rate, weights);
    if (p > 0) {
      part->startAt(edges[p]);
      const std::int64_t from = std::max<std::int64_t>(0, edges[p] - warmUpFrames(rate));
      part->warmUp(signal.data() + from * static_cast<std::int64_t>(channels),
                   static_cast<std::size_t>(edges[p] - from));
    }
    for (std::int64_t at = edges[p]; at < edges[p + 1];
         at += static_cast<std::int64_t>(readFrames)) {
      const auto count =
          std::min<std::int64_t>(static_cast<std::int64_t>(readFrames), edges[p + 1] - at);
      part->addFrames(signal.data() + at * static_cast<std::int64_t>(channels),
                      static_cast<std::size_t>(count));
    }
    parts.push_back(std::move(part));
  }
  for (std::size_t p = 1; p < parts.size(); ++p) parts.front()->append(std::move(*parts[p]));
  EXPECT_EQ(parts.front()->framesAdded(), frames);
  return resultsOf(*parts.front());
}

// Within rounding: the filters' state after the warm-up differs from the straight reading's
// by far less than a float's last bit, so the values agree to a millionth of a LU or better.
constexpr double kRounding = 1e-6;  // LU

void expectSameResults(const Results& parts, const Results& straight) {
  EXPECT_PRED3(agree, parts.integrated, straight.integrated, kRounding);
  EXPECT_PRED3(agree, parts.range, straight.range, kRounding);
  EXPECT_PRED3(agree, parts.maxMomentary, straight.maxMomentary, kRounding);
  EXPECT_PRED3(agree, parts.maxShortTerm, straight.maxShortTerm, kRounding);
  ASSERT_EQ(parts.windows.size(), straight.windows.size());
  for (std::size_t i = 0; i < parts.windows.size(); ++i) {
    EXPECT_PRED3(agree, parts.windows[i], straight.windows[i], kRounding) << "window " << i;
  }
  expectSameHistories(parts.momentary, parts.shortTerm, straight.momentary, straight.shortTerm,
                      kRounding);
}

struct PartsCase {
  std::string name;
  int rate;
  std::vector<double> weights;
  meter_test::SignalShape shape;
  double seconds;
  std::vector<double> startSeconds;  // where the later parts start, moved onto a step
};

TEST(MeterParts, PartsAppendedGiveTheResultsOfReadingStraightThrough) {
  using meter_test::Kind;
  const PartsCase cases[] = {
      {"two halves, stereo 48 kHz noise", 48000, kStereo, {Kind::PinkNoise, -20.0}, 12.0, {6.0}},
      {"a last part shorter than the short-term window",
       44100,
       kStereo,
       {Kind::ToneBursts, -18.0},
       9.0,
       {7.7}},
      {"a middle part shorter than the momentary window",
       48000,
       kFiveOne,
       {Kind::PinkNoise, -23.0},
       10.0,
       {4.0, 4.3}},
      {"four parts, mono 8 kHz bursts",
       8000,
       {1.0},
       {Kind::ToneBursts, -14.0},
       16.0,
       {3.5, 8.0, 12.1}},
      {"a low tone at 192 kHz", 192000, kStereo, {Kind::Sine, -12.0, 40.0}, 7.0, {3.3}},
      {"float beyond full scale", 96000, kStereo, {Kind::ClippedFloat, 12.0, 997.0}, 6.0, {2.0}},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int channels = static_cast<int>(c.weights.size());
    const std::vector<float> signal = meter_test::makeSignal(
        c.shape, c.rate, channels, static_cast<std::int64_t>(c.seconds * c.rate));
    Bs1770Meter straight(c.rate, c.weights);
    const Results expected = measure(straight, signal, c.weights.size(), 4096);
    const std::int64_t step = straight.stepFrames();
    std::vector<std::int64_t> starts;
    for (const double s : c.startSeconds) {
      starts.push_back(static_cast<std::int64_t>(s * c.rate) / step * step);
    }
    for (const std::size_t read : {std::size_t{4096}, std::size_t{1777}}) {
      SCOPED_TRACE(std::to_string(read) + "-frame reads");
      expectSameResults(measureInParts(c.rate, c.weights, signal, starts, read), expected);
    }
  }
}

// Without its warm-up a part's filters start from rest, as if silence came before it: the
// fault the warm-up mends shows as a wrong loudness at the part's start.
TEST(MeterParts, APartThatIsNotWarmedUpStartsFromSilence) {
  constexpr int kRate = 48000;
  const std::vector<float> signal =
      meter_test::makeSignal({meter_test::Kind::Sine, -6.0, 30.0}, kRate, 2, 4 * kRate);
  Bs1770Meter straight(kRate, kStereo);
  measure(straight, signal, 2, 4096);
  Bs1770Meter first(kRate, kStereo);
  first.addFrames(signal.data(), 2 * kRate);
  Bs1770Meter cold(kRate, kStereo);
  cold.startAt(2 * kRate);
  cold.addFrames(signal.data() + 4 * kRate, 2 * kRate);
  first.append(std::move(cold));
  // The step right after the join: the 30 Hz tone's high-pass rings in from rest.
  const std::size_t joinStep = 20;
  EXPECT_GT(std::abs(first.momentaryHistory()[joinStep] - straight.momentaryHistory()[joinStep]),
            0.01);
}

TEST(MeterParts, RefusesAPartThatDoesNotContinueTheMeter) {
  constexpr int kRate = 48000;
  const std::vector<float> signal =
      meter_test::makeSignal({meter_test::Kind::PinkNoise, -20.0}, kRate, 2, kRate);

  Bs1770Meter offStep(kRate, kStereo);
  EXPECT_THROW(offStep.startAt(4801), std::logic_error);
  EXPECT_THROW(offStep.startAt(-4800), std::logic_error);
  Bs1770Meter started(kRate, kStereo);
  started.addFrames(signal.data(), 100);
  EXPECT_THROW(started.startAt(4800), std::logic_error);

  struct Case {
    const char* name;
    int rate;
    std::int64_t laterStart;
  };
  const Case cases[] = {
      {"placed a step too late", kRate, 2 * 4800 + 4800},
      {"placed at the start", kRate, 0},
      {"another rate", 44100, 2 * 4410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bs1770Meter first(kRate, kStereo);
    first.addFrames(signal.data(), 2 * 4800);
    const Results before = resultsOf(first);
    Bs1770Meter later(c.rate, kStereo);
    later.startAt(c.laterStart);
    later.addFrames(signal.data(), 4800);
    EXPECT_THROW(first.append(std::move(later)), std::invalid_argument);
    const Results after = resultsOf(first);
    EXPECT_EQ(after.momentary, before.momentary);
    EXPECT_EQ(first.framesAdded(), 2 * 4800);
  }
  // A meter stopped between two steps has no step to continue from.
  Bs1770Meter between(kRate, kStereo);
  between.addFrames(signal.data(), 4800 + 7);
  Bs1770Meter later(kRate, kStereo);
  later.startAt(4800);
  EXPECT_THROW(between.append(std::move(later)), std::invalid_argument);
}

// The interpolation of a later part sees the samples before it through its warm-up, so the
// true peak of a peak that straddles the join is found: the same value to the last bit.
TEST(PeakParts, PartsAppendedGiveThePeaksOfReadingStraightThrough) {
  struct Case {
    int rate;  // 4x, 2x and no oversampling
    std::int64_t join;
  };
  for (const Case c : {Case{48000, 24001}, Case{96000, 48000}, Case{192000, 96003}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    const std::int64_t frames = c.rate;
    // A 0 dBFS sine at a quarter of the rate, phased so its peaks fall between samples, with
    // its one loud cycle astride the join.
    std::vector<float> signal(static_cast<std::size_t>(frames * 2));
    for (std::int64_t f = 0; f < frames; ++f) {
      const double gain = std::abs(f - c.join) < 4 ? 1.0 : 0.25;
      const double v = gain * std::sin(2 * 3.14159265358979 * (f / 4.0 + 0.125));
      signal[static_cast<std::size_t>(2 * f)] = static_cast<float>(v);
      signal[static_cast<std::size_t>(2 * f + 1)] = static_cast<float>(-0.5 * v);
    }
    PeakMeter straight(2, c.rate, true);
    straight.process(signal.data(), static_cast<std::size_t>(frames));

    PeakMeter first(2, c.rate, true);
    first.process(signal.data(), static_cast<std::size_t>(c.join));
    PeakMeter later(2, c.rate, true);
    later.startAt(c.join);
    const std::int64_t warm = std::max<std::int64_t>(0, c.join - c.rate / 2);
    later.warmUp(signal.data() + 2 * warm, static_cast<std::size_t>(c.join - warm));
    later.process(signal.data() + 2 * c.join, static_cast<std::size_t>(frames - c.join));
    first.append(later);

    EXPECT_EQ(first.samplePeak(), straight.samplePeak());
    EXPECT_EQ(first.truePeak(), straight.truePeak());
    // A join inside a step (at 48 and 192 kHz) puts both parts' peaks into that step.
    EXPECT_TRUE(std::ranges::equal(first.stepPeaks(), straight.stepPeaks()));
    EXPECT_EQ(first.stepPeaks().size(), 10u);
    if (c.rate < 192000) {
      EXPECT_GT(straight.truePeak(), straight.samplePeak());
    }
  }
}

}  // namespace
