// Our meter against the reference meter (libebur128) over a table of signals, rates and
// channel layouts: integrated, windows, every 100 ms step of the history and its maxima,
// loudness range (libebur128's short-term loudness read every 100 ms, gated and ranked
// here by the 2016 rule) and peaks, all through the add-on's measurement.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MeterSignals.h"
#include "audio/engine/decode/SpeakerTable.h"
#include "audio/engine/loudness/LoudnessMeter.h"

using meter_test::Kind;
using meter_test::SignalShape;

namespace {

constexpr double kLoudnessTolerance = 0.01;  // LU
constexpr double kRangeTolerance = 0.05;     // LU
constexpr double kPeakToleranceDb = 0.001;
// Below this both meters read the ringing-out of the filters after a sound stops, at levels
// no result uses; ours keeps energies as float and reads silence sooner.
constexpr double kSilenceFloorLufs = -200.0;

struct OracleCase {
  std::string name;
  int rate;
  int channels;
  bool layout;  // the speakers are named (else the usual order for the count)
  SignalShape signal;
  double seconds;
};

std::ostream& operator<<(std::ostream& out, const OracleCase& c) { return out << c.name; }

// Layouts unlike the usual order, so that every weight lands somewhere new.
std::vector<engine::Speaker> namedLayout(int channels) {
  using enum engine::Speaker;
  switch (channels) {
    case 1: return {SurroundLeft};
    case 2: return {FrontCenter, SurroundRight};
    case 3: return {FrontLeft, FrontRight, LowFrequency};
    case 4: return {FrontLeft, FrontRight, FrontCenter, LowFrequency};
    case 5: return {FrontLeft, FrontRight, LowFrequency, SurroundLeft, SurroundRight};
    case 6: return {SurroundLeft, SurroundRight, FrontLeft, FrontRight, FrontCenter, LowFrequency};
    case 7:
      return {FrontLeft,    FrontRight,    FrontCenter, LowFrequency,
              SurroundLeft, SurroundRight, Unknown};
    default:
      return {FrontLeft, FrontRight, FrontCenter,  LowFrequency,
              Other,     Other,      SurroundLeft, SurroundRight};
  }
}

int oracleChannelOf(engine::Speaker speaker) {
  switch (speaker) {
    case engine::Speaker::FrontLeft: return EBUR128_LEFT;
    case engine::Speaker::FrontRight: return EBUR128_RIGHT;
    case engine::Speaker::LowFrequency: return EBUR128_UNUSED;
    case engine::Speaker::SurroundLeft: return EBUR128_LEFT_SURROUND;
    case engine::Speaker::SurroundRight: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_CENTER;
  }
}

// One of libebur128's loudness queries, in LUFS.
template <typename Query>
double oracleLufs(Query query) {
  double value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(query(&value), EBUR128_SUCCESS);
  return value;
}

// The 2016 loudness range from libebur128's short-term values, with its own gates and
// percentile indices.
double oracleRange(const std::vector<double>& shortTerms) {
  const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  std::vector<double> energies;
  for (const double lufs : shortTerms) {
    const double energy = std::pow(10.0, (lufs + 0.691) / 10.0);
    if (energy >= absoluteGate) energies.push_back(energy);
  }
  if (energies.empty()) return 0.0;
  double mean = 0.0;
  for (const double e : energies) mean += e;
  mean /= static_cast<double>(energies.size());
  std::vector<double> kept;
  for (const double e : energies) {
    if (e >= 0.01 * mean) kept.push_back(e);
  }
  std::sort(kept.begin(), kept.end());
  const auto at = [&kept](double p) {
    return 10 * std::log10(kept[static_cast<std::size_t>((kept.size() - 1) * p + 0.5)]);
  };
  return at(0.95) - at(0.10);
}

void expectLoudness(double ours, double oracle, const std::string& what) {
  if (oracle < kSilenceFloorLufs) {
    EXPECT_LT(ours, kSilenceFloorLufs + 10) << what << ": the reference reads " << oracle;
  } else {
    EXPECT_NEAR(ours, oracle, kLoudnessTolerance) << what;
  }
}

struct OracleReadings {
  double integrated = 0, samplePeak = 0, truePeak = 0;
  std::vector<double> momentary, shortTerm;          // after every step
  std::vector<std::pair<unsigned, double>> windows;  // at the end
};

const unsigned kWindows[] = {1, 7, 99, 100, 400, 1001, 2345, 2999, 3000};

OracleReadings readOracle(const OracleCase& c, const std::vector<engine::Speaker>& speakers,
                          const std::vector<float>& signal, std::size_t frames) {
  OracleReadings r;
  ebur128_state* oracle = ebur128_init(
      static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
      EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
  EXPECT_NE(oracle, nullptr);
  if (oracle == nullptr) return r;
  for (std::size_t ch = 0; ch < speakers.size(); ++ch) {
    ebur128_set_channel(oracle, static_cast<unsigned>(ch), oracleChannelOf(speakers[ch]));
  }
  const std::size_t step = (static_cast<std::size_t>(c.rate) + 5) / 10;
  std::size_t done = 0;
  for (; done + step <= frames; done += step) {
    ebur128_add_frames_float(oracle, signal.data() + done * c.channels, step);
    r.momentary.push_back(
        oracleLufs([&](double* v) { return ebur128_loudness_momentary(oracle, v); }));
    r.shortTerm.push_back(
        oracleLufs([&](double* v) { return ebur128_loudness_shortterm(oracle, v); }));
  }
  ebur128_add_frames_float(oracle, signal.data() + done * c.channels, frames - done);
  r.integrated = oracleLufs([&](double* v) { return ebur128_loudness_global(oracle, v); });
  for (const unsigned ms : kWindows) {
    r.windows.emplace_back(
        ms, oracleLufs([&](double* v) { return ebur128_loudness_window(oracle, ms, v); }));
  }
  for (int ch = 0; ch < c.channels; ++ch) {
    double value = 0.0;
    ebur128_sample_peak(oracle, static_cast<unsigned>(ch), &value);
    r.samplePeak = std::max(r.samplePeak, value);
    ebur128_true_peak(oracle, static_cast<unsigned>(ch), &value);
    r.truePeak = std::max(r.truePeak, value);
  }
  ebur128_destroy(&oracle);
  return r;
}

class MeterOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(MeterOracle, AgreesWithLibebur128) {
  const OracleCase& c = GetParam();
  // Not a whole number of steps, so the windows end inside one.
  const auto frames = static_cast<std::size_t>(c.seconds * c.rate) + 37;
  const std::vector<float> signal =
      meter_test::makeSignal(c.signal, c.rate, c.channels, static_cast<std::int64_t>(frames));
  engine::AudioFormat format{c.rate, c.channels, {}};
  if (c.layout) format.speakers = namedLayout(c.channels);
  const std::vector<engine::Speaker> speakers = engine::speakersForWeighting(format);

  auto ours = engine::LoudnessMeter::create(format, {true, true, true, true});
  ASSERT_NE(ours, nullptr);
  constexpr std::size_t kRead = 4093;
  for (std::size_t at = 0; at < frames; at += kRead) {
    ours->process(signal.data() + at * c.channels, std::min(kRead, frames - at));
  }
  const OracleReadings oracle = readOracle(c, speakers, signal, frames);

  expectLoudness(*ours->integrated(), oracle.integrated, "integrated");
  for (const auto& [ms, lufs] : oracle.windows) {
    expectLoudness(*ours->window(ms), lufs, "window of " + std::to_string(ms) + " ms");
  }

  const std::size_t steps = oracle.momentary.size();
  for (const unsigned windowMs : {400u, 3000u}) {
    const std::vector<double>& expected = windowMs == 400 ? oracle.momentary : oracle.shortTerm;
    std::vector<float> history(steps + 1, 0.0f);
    ASSERT_EQ(ours->history(windowMs, history.data(), history.size()), steps);
    for (std::size_t i = 0; i < steps; ++i) {
      expectLoudness(history[i], expected[i],
                     std::to_string(windowMs) + " ms history, step " + std::to_string(i));
    }
    const double largest = *std::max_element(expected.begin(), expected.end());
    expectLoudness(windowMs == 400 ? *ours->maxMomentary() : *ours->maxShortTerm(), largest,
                   "largest of the " + std::to_string(windowMs) + " ms history");
  }

  // From the first whole 3 s window on.
  const std::vector<double> rangeValues(oracle.shortTerm.begin() + 29, oracle.shortTerm.end());
  EXPECT_NEAR(*ours->range(), oracleRange(rangeValues), kRangeTolerance) << "loudness range";

  if (oracle.samplePeak > 0) {
    EXPECT_NEAR(20 * std::log10(*ours->samplePeak()), 20 * std::log10(oracle.samplePeak),
                kPeakToleranceDb);
    EXPECT_NEAR(20 * std::log10(*ours->truePeak()), 20 * std::log10(oracle.truePeak),
                kPeakToleranceDb);
  }
}

std::vector<OracleCase> oracleCases() {
  std::vector<OracleCase> cases;
  const auto add = [&cases](std::string name, int rate, int channels, bool layout,
                            SignalShape signal, double seconds = 4.5) {
    cases.push_back({std::move(name), rate, channels, layout, signal, seconds});
  };
  // Signals, on stereo at 48 kHz.
  for (const double level : {-10.0, -30.0, -65.0}) {
    add("WhiteNoise" + std::to_string(static_cast<int>(-level)) + "dB", 48000, 2, false,
        {Kind::WhiteNoise, level});
  }
  for (const double level : {-18.0, -45.0}) {
    add("PinkNoise" + std::to_string(static_cast<int>(-level)) + "dB", 48000, 2, false,
        {Kind::PinkNoise, level});
  }
  for (const double hz : {20.0, 100.0, 997.0, 5000.0, 15000.0, 21600.0}) {
    add("Sine" + std::to_string(static_cast<int>(hz)) + "Hz", 48000, 2, false,
        {Kind::Sine, -12.0, hz});
  }
  add("ToneBursts", 48000, 2, false, {Kind::ToneBursts, -20.0}, 6.0);
  add("ClippedFloat", 48000, 2, false, {Kind::ClippedFloat, 12.0, 440.0});
  // Every channel count, in the usual order and in a named layout.
  for (int channels = 1; channels <= 8; ++channels) {
    for (const bool layout : {false, true}) {
      add("Channels" + std::to_string(channels) + (layout ? "Named" : "Usual"), 48000, channels,
          layout, {Kind::PinkNoise, -20.0}, 3.6);
    }
  }
  // Every rate: noise, and a tone near the Nyquist frequency.
  for (const int rate : {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 384000}) {
    const double seconds = rate > 100000 ? 3.4 : 4.5;
    add("Rate" + std::to_string(rate) + "PinkNoise", rate, 2, false, {Kind::PinkNoise, -23.0},
        seconds);
    add("Rate" + std::to_string(rate) + "NearNyquist", rate, 2, false,
        {Kind::Sine, -20.0, 0.45 * rate}, seconds);
  }
  add("Rate44100ToneBursts51", 44100, 6, false, {Kind::ToneBursts, -26.0}, 5.0);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, MeterOracle, testing::ValuesIn(oracleCases()),
                         [](const testing::TestParamInfo<OracleCase>& param) {
                           return param.param.name;
                         });

}  // namespace
