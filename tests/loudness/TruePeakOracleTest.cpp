// Our peaks against libebur128's own (the reference meter) on hard signals: near-Nyquist
// tones, noise and steps, across rates (4x, 2x and no oversampling), channel counts and
// block sizes that split the filter's history.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "audio/engine/loudness/LoudnessMeter.h"
#include "audio/engine/meter/PeakMeter.h"

namespace {

struct OracleCase {
  std::string name;
  int rate;
  int channels;
  std::size_t block;  // frames per process() call
};

std::ostream& operator<<(std::ostream& out, const OracleCase& c) { return out << c.name; }

std::vector<float> hardSignal(int rate, int channels, std::size_t frames) {
  std::mt19937 random(1234);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> out(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    for (int c = 0; c < channels; ++c) {
      float v;
      if (f < frames / 3) {
        v = static_cast<float>(0.9 * std::sin(2 * M_PI * (rate * 0.45) * t + c));  // near Nyquist
      } else if (f < 2 * frames / 3) {
        v = noise(random);
      } else {
        v = ((f / 7) % 2 == 0) ? 0.95f : -0.95f;  // steps ring between samples
      }
      out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
  }
  return out;
}

class TruePeakOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(TruePeakOracle, AgreesWithLibebur128) {
  const OracleCase& c = GetParam();
  const std::size_t frames = static_cast<std::size_t>(c.rate) * 2;
  const std::vector<float> signal = hardSignal(c.rate, c.channels, frames);

  engine::AudioFormat format{c.rate, c.channels, {}};
  engine::LoudnessParts parts;
  parts.samplePeak = parts.truePeak = true;
  auto ours = engine::LoudnessMeter::create(format, parts);
  ASSERT_NE(ours, nullptr);
  ebur128_state* oracle =
      ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
                   EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
  ASSERT_NE(oracle, nullptr);
  for (std::size_t start = 0; start < frames; start += c.block) {
    const std::size_t count = std::min(c.block, frames - start);
    const float* at = signal.data() + start * static_cast<std::size_t>(c.channels);
    ours->process(at, count);
    ebur128_add_frames_float(oracle, at, count);
  }
  double samplePeak = 0.0;
  double truePeak = 0.0;
  for (int ch = 0; ch < c.channels; ++ch) {
    double value = 0.0;
    ebur128_sample_peak(oracle, static_cast<unsigned>(ch), &value);
    samplePeak = std::max(samplePeak, value);
    ebur128_true_peak(oracle, static_cast<unsigned>(ch), &value);
    truePeak = std::max(truePeak, value);
  }
  ebur128_destroy(&oracle);

  EXPECT_EQ(*ours->samplePeak(), samplePeak);
  EXPECT_NEAR(20 * std::log10(*ours->truePeak()), 20 * std::log10(truePeak), 0.001);
  EXPECT_GT(truePeak, samplePeak * 1.01) << "the signal should really test interpolation";
}

INSTANTIATE_TEST_SUITE_P(Signals, TruePeakOracle,
                         testing::Values(OracleCase{"Stereo44k1WindowReads", 44100, 2, 10000},
                                         OracleCase{"Mono48kOddBlocks", 48000, 1, 997},
                                         OracleCase{"FiveOne48kTinyBlocks", 48000, 6, 5},
                                         OracleCase{"Stereo96kTwiceOversampled", 96000, 2, 4096},
                                         OracleCase{"Stereo88k2TwiceOversampled", 88200, 2, 333}),
                         [](const testing::TestParamInfo<OracleCase>& param) {
                           return param.param.name;
                         });

// libebur128's true peak of signal, the largest over its channels, linear.
double oracleTruePeak(const std::vector<float>& signal, int rate, int channels) {
  ebur128_state* oracle = ebur128_init(static_cast<unsigned>(channels),
                                       static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
  const std::size_t frames = signal.size() / static_cast<std::size_t>(channels);
  ebur128_add_frames_float(oracle, signal.data(), frames);
  double peak = 0.0;
  for (int ch = 0; ch < channels; ++ch) {
    double value = 0.0;
    ebur128_true_peak(oracle, static_cast<unsigned>(ch), &value);
    peak = std::max(peak, value);
  }
  ebur128_destroy(&oracle);
  return peak;
}

// Runs test once for each kernel of the interpolation this processor can run (the portable
// one, AVX2 and AVX-512), each failure traced to the rate and the kernel.
void forEachKernel(int rate, const std::function<void(meter::InstructionSet)>& test) {
  for (const auto instructions : {meter::InstructionSet::Portable, meter::InstructionSet::Avx2,
                                  meter::InstructionSet::Avx512}) {
    if (!meter::canRun(instructions)) continue;
    SCOPED_TRACE(testing::Message()
                 << rate << " Hz, instruction set " << static_cast<int>(instructions));
    test(instructions);
  }
}

// Feeds meter the stereo signal's frames in calls of read frames each (the last shorter).
void processInReads(meter::PeakMeter& meter, const std::vector<float>& signal, std::size_t read) {
  const std::size_t frames = signal.size() / 2;
  for (std::size_t at = 0; at < frames; at += read) {
    meter.process(signal.data() + 2 * at, std::min(read, frames - at));
  }
}

// Each vector kernel of the interpolation this processor runs (the portable one, AVX2 and
// AVX-512) agrees with the reference meter, and gives the very same peak however the
// samples are split into calls: reads shorter than one vector, one block of vectors less a
// sample, and an odd prime.
TEST(TruePeakKernels, EveryInstructionSetAgreesWithLibebur128WhateverTheReads) {
  for (const int rate : {48000, 96000}) {  // four and two times oversampled
    const std::vector<float> signal = hardSignal(rate, 2, static_cast<std::size_t>(rate));
    const double oracle = oracleTruePeak(signal, rate, 2);
    forEachKernel(rate, [&](meter::InstructionSet instructions) {
      std::vector<double> peaks;
      for (const std::size_t read : {std::size_t{3}, std::size_t{191}, std::size_t{7919}}) {
        meter::PeakMeter meter(2, rate, true, instructions);
        processInReads(meter, signal, read);
        peaks.push_back(meter.truePeak());
      }
      EXPECT_NEAR(20 * std::log10(peaks[0]), 20 * std::log10(oracle), 0.001);
      EXPECT_EQ(peaks[1], peaks[0]);
      EXPECT_EQ(peaks[2], peaks[0]);
    });
  }
}

// The interpolation passes over stretches that cannot reach a peak already known (of the
// step, or of everything when the steps are not kept): quiet noise, then a quarter-rate tone
// whose samples all miss its crest by 45 degrees (3 dB below its true peak), first at 0.8,
// then at 1.0, so that the louder burst's samples (0.71) lie below the first burst's true
// peak and only its interpolation finds the file's (each faded in and out over 10 ms, so that
// switching it rings no higher). Whatever the kernel, the reads and whether
// the steps are kept, the peaks are those of libebur128 and the very same every way.
TEST(TruePeakSkip, PassesOverOnlyWhatCannotRaiseAPeak) {
  for (const int rate : {48000, 96000}) {
    std::mt19937 random(99);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const std::size_t frames = static_cast<std::size_t>(rate) * 3;
    std::vector<float> signal(2 * frames);
    const auto burst = [](double seconds, double start, double level) {
      const double edge = std::min(seconds - start, start + 0.1 - seconds);
      if (edge < 0.0) return 0.0;
      return edge >= 0.01 ? level : level * (0.5 - 0.5 * std::cos(M_PI * edge / 0.01));
    };
    for (std::size_t f = 0; f < frames; ++f) {
      const double seconds = static_cast<double>(f) / rate;
      const double amplitude = burst(seconds, 0.5, 0.8) + burst(seconds, 2.0, 1.0);
      const double tone = amplitude * std::sin(2.0 * M_PI * (static_cast<double>(f) / 4.0 + 0.125));
      signal[2 * f] = amplitude > 0.0 ? static_cast<float>(tone) : noise(random);
      signal[2 * f + 1] = noise(random);
    }
    const double oracle = oracleTruePeak(signal, rate, 2);
    forEachKernel(rate, [&](meter::InstructionSet instructions) {
      std::vector<double> peaks;
      std::vector<std::vector<float>> steps;
      for (const auto kept : {meter::StepPeaks::Kept, meter::StepPeaks::NotKept}) {
        for (const std::size_t read : {std::size_t{5}, std::size_t{4800}, frames}) {
          meter::PeakMeter meter(2, rate, true, instructions, kept);
          processInReads(meter, signal, read);
          peaks.push_back(meter.truePeak());
          if (kept == meter::StepPeaks::Kept) {
            steps.emplace_back(meter.stepPeaks().begin(), meter.stepPeaks().end());
          } else {
            EXPECT_TRUE(meter.stepPeaks().empty());
          }
        }
      }
      EXPECT_NEAR(20 * std::log10(peaks[0]), 20 * std::log10(oracle), 0.001);
      EXPECT_NEAR(20 * std::log10(peaks[0]), 0.0, 0.05) << "the louder burst's crest";
      for (const double peak : peaks) EXPECT_EQ(peak, peaks[0]);
      for (const auto& history : steps) EXPECT_EQ(history, steps[0]);
      const std::size_t firstBurstStep = static_cast<std::size_t>(5);
      EXPECT_NEAR(20 * std::log10(steps[0][firstBurstStep]), 20 * std::log10(0.8), 0.05);
    });
  }
}

TEST(TruePeakOracle, AtTheHighestRatesTheSamplesAreThePeak) {
  engine::LoudnessParts parts;
  parts.samplePeak = parts.truePeak = true;
  auto meter = engine::LoudnessMeter::create({192000, 2, {}}, parts);
  const std::vector<float> signal = hardSignal(192000, 2, 192000);
  meter->process(signal.data(), 192000);
  EXPECT_EQ(*meter->truePeak(), *meter->samplePeak());
}

}  // namespace
