#include "ConformanceCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/BASS.h"
#include "audio/BASSloud.h"
#include "audio/measure/Measurement.h"
#include "text/Utf16.h"

namespace conformance {

namespace {

constexpr int kRate = 48000;
constexpr double kSilence = -std::numeric_limits<double>::infinity();

struct Segment {
  double seconds;
  double dbfs;  // per-channel peak of the 1 kHz sine; kSilence for none
};

std::int64_t framesOf(double seconds) { return std::llround(seconds * kRate); }

double amplitudeOf(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// A stereo 1 kHz sine whose level steps from segment to segment.
std::function<fixtures::Signal()> tones(std::vector<Segment> segments) {
  return [segments] {
    std::vector<std::int64_t> ends;
    std::vector<double> amplitudes;
    std::int64_t total = 0;
    for (const Segment& s : segments) {
      total += framesOf(s.seconds);
      ends.push_back(total);
      amplitudes.push_back(amplitudeOf(s.dbfs));
    }
    return fixtures::Signal{kRate, 2, total, [=](std::int64_t f, int) {
                              const auto at = std::upper_bound(ends.begin(), ends.end(), f);
                              const double a =
                                  amplitudes[static_cast<std::size_t>(at - ends.begin())];
                              return a * std::sin(2 * std::numbers::pi * 1000.0 * f / kRate);
                            }};
  };
}

// The same 1 kHz sine in every channel, at a level per channel.
std::function<fixtures::Signal()> channelTones(std::vector<double> dbfs, double seconds) {
  return [=] {
    return fixtures::Signal{kRate, static_cast<int>(dbfs.size()), framesOf(seconds),
                            [=](std::int64_t f, int c) {
                              return amplitudeOf(dbfs[static_cast<std::size_t>(c)]) *
                                     std::sin(2 * std::numbers::pi * 1000.0 * f / kRate);
                            }};
  };
}

// A stereo sine at rate / divisor with 10 ms linear fades, for the true-peak cases.
std::function<fixtures::Signal()> peakTone(double divisor, double amplitude, double phaseDegrees) {
  return [=] {
    const std::int64_t frames = framesOf(3.0);
    const std::int64_t fade = framesOf(0.010);
    return fixtures::Signal{kRate, 2, frames, [=](std::int64_t f, int) {
                              const double gain =
                                  std::min({1.0, static_cast<double>(f) / fade,
                                            static_cast<double>(frames - 1 - f) / fade});
                              return gain * amplitude *
                                     std::sin(2 * std::numbers::pi * f / divisor +
                                              phaseDegrees * std::numbers::pi / 180.0);
                            }};
  };
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

struct Readings {
  double integrated = 0, shortTerm = 0, momentary = 0, rangeLu = 0, truePeakDb = 0;
  std::vector<double> times, shortTerms, momentaries;  // after each read
};

float level(const measure::Measurement& measurement, loudness::Quantity quantity) {
  const auto value = measurement.level(quantity);
  EXPECT_TRUE(value.has_value()) << "quantity " << static_cast<int>(quantity);
  return value.value_or(std::numeric_limits<float>::quiet_NaN());
}

Readings measureFile(const std::filesystem::path& file, double readSeconds, bool followWindows) {
  using loudness::Quantity;
  Readings r;
  const std::u16string name = text::utf8ToUtf16(file.string());
  measure::Measurement measurement;
  const int openCode = measurement.open(name.c_str());
  EXPECT_EQ(openCode, 0);
  if (openCode != 0) return r;
  EXPECT_EQ(measurement.start(), 0);
  const double bytesPerSecond =
      static_cast<double>(BASS_ChannelSeconds2Bytes(measurement.channel(), 1.0));
  const auto follow = [&](std::uint64_t done, std::uint64_t) {
    if (followWindows) {
      r.times.push_back(static_cast<double>(done) / bytesPerSecond);
      r.shortTerms.push_back(level(measurement, Quantity::ShortTerm));
      r.momentaries.push_back(level(measurement, Quantity::Momentary));
    }
    return true;
  };
  if (readSeconds > 0) {
    // Pieces of a given length, each followed by a look at the windows.
    std::vector<char> piece(BASS_ChannelSeconds2Bytes(measurement.channel(), readSeconds));
    std::uint64_t done = 0;
    for (;;) {
      const DWORD got = BASS_ChannelGetData(measurement.channel(), piece.data(),
                                            static_cast<DWORD>(piece.size()));
      if (got == static_cast<DWORD>(-1)) break;
      done += got;
      follow(done, measurement.lengthBytes());
    }
  } else {
    // Windows looked at while reading see the frames in order: one thread.
    EXPECT_TRUE(measurement.readToEnd(follow, followWindows ? 1 : 0));
  }
  r.integrated = level(measurement, Quantity::Integrated);
  r.shortTerm = level(measurement, Quantity::ShortTerm);
  r.momentary = level(measurement, Quantity::Momentary);
  r.rangeLu = 20 * std::log10(level(measurement, Quantity::Range));
  r.truePeakDb = 20 * std::log10(level(measurement, Quantity::TruePeak));
  return r;
}

void expectWithin(const Expectation& e, double measured, const std::string& what) {
  EXPECT_GE(measured, e.value - e.below - 1e-9) << what;
  EXPECT_LE(measured, e.value + e.above + 1e-9) << what;
}

void expectEachFrom(const Expectation& e, const Readings& r, const std::vector<double>& values,
                    double fromSeconds, const std::string& what) {
  std::size_t checked = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (r.times[i] < fromSeconds) continue;
    ++checked;
    expectWithin(e, values[i], what + " at " + std::to_string(r.times[i]) + " s");
  }
  EXPECT_GT(checked, 0u) << what;
}

double largest(const std::vector<double>& values) {
  if (values.empty()) {
    ADD_FAILURE() << "nothing was read";
    return std::numeric_limits<double>::quiet_NaN();
  }
  return *std::max_element(values.begin(), values.end());
}

}  // namespace

std::vector<ConformanceCase> conformanceCases() {
  using enum Check;
  const double tp = 0.0;  // the window's reads: 80004 bytes
  std::vector<ConformanceCase> cases = {
      {"Tech3341_01",
       "seq-3341-1-16bit.wav",
       tones({{20, -23}}),
       "",
       tp,
       {{Integrated, -23, 0.1, 0.1},
        {ShortTermAtEnd, -23, 0.1, 0.1},
        {MomentaryAtEnd, -23, 0.1, 0.1}}},
      {"Tech3341_02",
       "seq-3341-2-16bit.wav",
       tones({{20, -33}}),
       "",
       tp,
       {{Integrated, -33, 0.1, 0.1},
        {ShortTermAtEnd, -33, 0.1, 0.1},
        {MomentaryAtEnd, -33, 0.1, 0.1}}},
      {"Tech3341_03",
       "",
       tones({{10, -36}, {60, -23}, {10, -36}}),
       "",
       tp,
       {{Integrated, -23, 0.1, 0.1}}},
      {"Tech3341_04",
       "",
       tones({{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}),
       "",
       tp,
       {{Integrated, -23, 0.1, 0.1}}},
      {"Tech3341_05",
       "",
       tones({{20, -26}, {20.1, -20}, {20, -26}}),
       "",
       tp,
       {{Integrated, -23, 0.1, 0.1}}},
      {"Tech3341_06_FiveChannels",
       "",
       channelTones({-28, -28, -24, -30, -30}, 20),
       "",
       tp,
       {{Integrated, -23, 0.1, 0.1}}},
      {"Tech3341_06_FiveOneWithSilentLfe",
       "",
       channelTones({-28, -28, -24, kSilence, -30, -30}, 20),
       "5.1",
       tp,
       {{Integrated, -23, 0.1, 0.1}}},
  };
  {
    std::vector<Segment> pattern;
    for (int i = 0; i < 5; ++i) pattern.insert(pattern.end(), {{1.34, -20}, {1.66, -30}});
    cases.push_back(
        {"Tech3341_09", "", tones(pattern), "", 0.05, {{ShortTermAfter3s, -23, 0.1, 0.1}}});
  }
  for (int i = 0; i < 20; ++i) {
    cases.push_back({"Tech3341_10_" + twoDigits(i + 1),
                     "seq-3341-10-" + std::to_string(i + 1) + "-24bit.wav",
                     tones({{i * 0.15, kSilence}, {3, -23}, {1, kSilence}}),
                     "",
                     0.01,
                     {{MaxShortTerm, -23, 0.1, 0.1}}});
  }
  {
    std::vector<Segment> pattern;
    for (int i = 0; i < 25; ++i) pattern.insert(pattern.end(), {{0.18, -20}, {0.22, -30}});
    cases.push_back({"Tech3341_12",
                     "seq-3341-12-24bit.wav",
                     tones(pattern),
                     "",
                     0.02,
                     {{MomentaryAfter1s, -23, 0.1, 0.1}}});
  }
  for (int i = 0; i < 20; ++i) {
    cases.push_back({"Tech3341_13_" + twoDigits(i + 1),
                     "seq-3341-13-" + std::to_string(i + 1) + "-24bit.wav",
                     tones({{i * 0.02, kSilence}, {0.4, -23}, {1, kSilence}}),
                     "",
                     0.001,
                     {{MaxMomentary, -23, 0.1, 0.1}}});
  }
  const struct {
    int number;
    double divisor, amplitude, phase, expectedDb;
  } peaks[] = {{15, 4, 0.50, 0, -6.0},
               {16, 4, 0.50, 45, -6.0},
               {17, 6, 0.50, 60, -6.0},
               {18, 8, 0.50, 67.5, -6.0},
               {19, 4, 1.41, 45, 3.0}};
  for (const auto& p : peaks) {
    cases.push_back({"Tech3341_" + std::to_string(p.number),
                     "seq-3341-" + std::to_string(p.number) + "-24bit.wav",
                     peakTone(p.divisor, p.amplitude, p.phase),
                     "",
                     tp,
                     {{TruePeak, p.expectedDb, 0.4, 0.2}}});
  }
  for (int number = 20; number <= 23; ++number) {
    cases.push_back({"Tech3341_" + std::to_string(number),
                     "seq-3341-" + std::to_string(number) + "-24bit.wav",
                     nullptr,
                     "",
                     tp,
                     {{TruePeak, 0.0, 0.4, 0.2}}});
  }
  const struct {
    int number;
    std::vector<Segment> tones;
    double lra;
  } ranges[] = {{1, {{20, -20}, {20, -30}}, 10},
                {2, {{20, -20}, {20, -15}}, 5},
                {3, {{20, -40}, {20, -20}}, 20},
                {4, {{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}, 15}};
  for (const auto& r : ranges) {
    cases.push_back({"Tech3342_0" + std::to_string(r.number),
                     "",
                     tones(r.tones),
                     "",
                     tp,
                     {{Range, r.lra, 1, 1}}});
  }
  return cases;
}

void checkCase(const ConformanceCase& c, const std::filesystem::path& file) {
  bool followWindows = false;
  for (const Expectation& e : c.expectations) {
    followWindows |= e.check == Check::MaxShortTerm || e.check == Check::MaxMomentary ||
                     e.check == Check::ShortTermAfter3s || e.check == Check::MomentaryAfter1s;
  }
  const Readings r = measureFile(file, c.readSeconds, followWindows);
  for (const Expectation& e : c.expectations) {
    switch (e.check) {
      case Check::Integrated: expectWithin(e, r.integrated, "integrated"); break;
      case Check::ShortTermAtEnd: expectWithin(e, r.shortTerm, "short-term at the end"); break;
      case Check::MomentaryAtEnd: expectWithin(e, r.momentary, "momentary at the end"); break;
      case Check::Range: expectWithin(e, r.rangeLu, "loudness range"); break;
      case Check::TruePeak: expectWithin(e, r.truePeakDb, "true peak"); break;
      case Check::MaxShortTerm: expectWithin(e, largest(r.shortTerms), "largest short-term"); break;
      case Check::MaxMomentary: expectWithin(e, largest(r.momentaries), "largest momentary"); break;
      case Check::ShortTermAfter3s: expectEachFrom(e, r, r.shortTerms, 3.0, "short-term"); break;
      case Check::MomentaryAfter1s: expectEachFrom(e, r, r.momentaries, 1.0, "momentary"); break;
    }
  }
}

}  // namespace conformance
