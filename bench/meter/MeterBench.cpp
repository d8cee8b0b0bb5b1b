// The loudness meter alone, against libebur128 in the same process: nanoseconds of this
// thread's processor time per channel-sample for integrated loudness, loudness range and the
// momentary and short-term history (no true peak), best of several rounds taken in turn;
// setting up and releasing either meter is left out of the time.
// libebur128 gets its frames 100 ms at a time and is asked for the momentary and short-term
// loudness after each, which is what keeping the history takes of it; our meter gets reads
// of 4096 frames and keeps the history itself. Every vectorisation this processor runs is
// measured side by side; the one the meter picks by itself is marked. Then true peak alone,
// each of its kernels against libebur128's, and the meter's memory at three formats.
//
// usage: bench_meter [ROUNDS]
#include <ebur128.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BenchTiming.h"
#include "audio/engine/meter/Bs1770Meter.h"
#include "audio/engine/meter/PeakMeter.h"

namespace {

using meter::Bs1770Meter;
using meter::FilterLayout;
using meter::InstructionSet;
using meter::Vectorisation;

constexpr double kSeconds = 10.0;
constexpr std::size_t kReadFrames = 4096;
constexpr double kGoal = 5.0;

struct Layout {
  const char* name;
  int rate;
  std::vector<double> weights;  // ours
  std::vector<int> oracleChannels;
};

// Programme-like noise at about -20 dBFS with a quiet passage, different in each channel.
std::vector<float> noise(const Layout& layout) {
  const std::size_t channels = layout.weights.size();
  const auto frames = static_cast<std::size_t>(kSeconds * layout.rate);
  std::vector<float> out(frames * channels);
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  for (std::size_t f = 0; f < frames; ++f) {
    const float gain = (f * 5 / frames) == 2 ? 0.05f : 1.0f;
    for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = gain * gauss(random);
  }
  return out;
}

// libebur128 asked only for integrated loudness and range at the end, in 4096-frame reads:
// less than our meter does, the floor of what it costs.
double oracleBareRun(const Layout& layout, const std::vector<float>& signal) {
  const std::size_t channels = layout.weights.size();
  const std::size_t frames = signal.size() / channels;
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(layout.rate),
                   EBUR128_MODE_I | EBUR128_MODE_LRA);
  for (std::size_t c = 0; c < channels; ++c) {
    ebur128_set_channel(state, static_cast<unsigned>(c), layout.oracleChannels[c]);
  }
  const bench::Stopwatch start(bench::TimeKind::ThreadProcessor);
  for (std::size_t at = 0; at < frames; at += kReadFrames) {
    ebur128_add_frames_float(state, signal.data() + at * channels,
                             std::min(kReadFrames, frames - at));
  }
  double value = 0.0, sink = 0.0;
  ebur128_loudness_global(state, &value);
  sink += value;
  ebur128_loudness_range(state, &value);
  sink += value;
  const double seconds = start.seconds();
  ebur128_destroy(&state);
  if (sink == 12345.0) std::puts("");
  return seconds;
}

double oracleRun(const Layout& layout, const std::vector<float>& signal) {
  const std::size_t channels = layout.weights.size();
  const std::size_t frames = signal.size() / channels;
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(layout.rate),
                   EBUR128_MODE_I | EBUR128_MODE_LRA);
  for (std::size_t c = 0; c < channels; ++c) {
    ebur128_set_channel(state, static_cast<unsigned>(c), layout.oracleChannels[c]);
  }
  const bench::Stopwatch start(bench::TimeKind::ThreadProcessor);
  const std::size_t step = (static_cast<std::size_t>(layout.rate) + 5) / 10;
  std::vector<float> momentary, shortTerm;
  double value = 0.0, sink = 0.0;
  for (std::size_t at = 0; at < frames; at += step) {
    ebur128_add_frames_float(state, signal.data() + at * channels, std::min(step, frames - at));
    ebur128_loudness_momentary(state, &value);
    momentary.push_back(static_cast<float>(value));
    ebur128_loudness_shortterm(state, &value);
    shortTerm.push_back(static_cast<float>(value));
  }
  ebur128_loudness_global(state, &value);
  sink += value;
  ebur128_loudness_range(state, &value);
  sink += value;
  const double seconds = start.seconds();
  ebur128_destroy(&state);
  if (sink == 12345.0) std::puts("");  // keeps the results alive
  return seconds;
}

double meterRun(const Layout& layout, const std::vector<float>& signal, Vectorisation how) {
  const std::size_t channels = layout.weights.size();
  const std::size_t frames = signal.size() / channels;
  Bs1770Meter m(layout.rate, layout.weights, how);
  const bench::Stopwatch start(bench::TimeKind::ThreadProcessor);
  for (std::size_t at = 0; at < frames; at += kReadFrames) {
    m.addFrames(signal.data() + at * channels, std::min(kReadFrames, frames - at));
  }
  const double sink = m.integrated() + m.range() + m.maxMomentary();
  const double seconds = start.seconds();
  if (sink == 12345.0) std::puts("");
  return seconds;
}

bool same(Vectorisation a, Vectorisation b) {
  return a.instructions == b.instructions && a.layout == b.layout;
}

void benchLayout(const Layout& layout, int rounds) {
  const std::vector<float> signal = noise(layout);
  const double channelSamples = static_cast<double>(signal.size());
  const std::vector<Vectorisation> variants = meter::runnableVectorisations();
  bench::Best oracleRounds, bareRounds;
  std::vector<bench::Best> variantRounds(variants.size());
  for (int round = 0; round < rounds; ++round) {
    oracleRounds.add(oracleRun(layout, signal));
    bareRounds.add(oracleBareRun(layout, signal));
    for (std::size_t v = 0; v < variants.size(); ++v) {
      variantRounds[v].add(meterRun(layout, signal, variants[v]));
    }
  }
  const double oracleBest = oracleRounds.value();
  const double bareBest = bareRounds.value();
  std::vector<double> best;
  for (const bench::Best& b : variantRounds) best.push_back(b.value());
  const std::size_t weighted = static_cast<std::size_t>(
      std::count_if(layout.weights.begin(), layout.weights.end(), [](double w) { return w; }));
  const Vectorisation chosen = meter::fastestVectorisation(layout.weights.size(), weighted);
  const double oracleNs = oracleBest * 1e9 / channelSamples;
  std::printf("\n%s (%d rounds, %.0f s of audio, ns of processor time per channel-sample)\n",
              layout.name, rounds, kSeconds);
  const double bareNs = bareBest * 1e9 / channelSamples;
  std::printf("  %-28s %7.2f ns  (the baseline: with the history read every 100 ms)\n",
              "libebur128", oracleNs);
  std::printf("  %-28s %7.2f ns  (integrated and range only, no history)\n", "libebur128 bare",
              bareNs);
  double chosenRatio = 0.0, chosenNs = 0.0;
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const double ns = best[v] * 1e9 / channelSamples;
    const bool isChosen = same(variants[v], chosen);
    if (isChosen) {
      chosenRatio = oracleNs / ns;
      chosenNs = ns;
    }
    std::printf("  %-28s %7.2f ns  %6.1fx faster than libebur128%s\n",
                meter::describe(variants[v]).c_str(), ns, oracleNs / ns,
                isChosen ? "  <- the meter's choice" : "");
  }
  std::printf(
      "  the meter's choice: %.1fx faster than libebur128 (goal >= %.1fx): %s; "
      "%.1fx faster than bare libebur128\n",
      chosenRatio, kGoal, chosenRatio >= kGoal ? "met" : "NOT MET", bareNs / chosenNs);
}

double truePeakRun(const Layout& layout, const std::vector<float>& signal,
                   InstructionSet instructions) {
  const std::size_t channels = layout.weights.size();
  const std::size_t frames = signal.size() / channels;
  meter::PeakMeter m(static_cast<int>(channels), layout.rate, true, instructions);
  const bench::Stopwatch start(bench::TimeKind::ThreadProcessor);
  for (std::size_t at = 0; at < frames; at += kReadFrames) {
    m.process(signal.data() + at * channels, std::min(kReadFrames, frames - at));
  }
  const double seconds = start.seconds();
  if (m.truePeak() == 12345.0) std::puts("");
  return seconds;
}

double oracleTruePeakRun(const Layout& layout, const std::vector<float>& signal) {
  const std::size_t channels = layout.weights.size();
  const std::size_t frames = signal.size() / channels;
  ebur128_state* st = ebur128_init(static_cast<unsigned>(channels),
                                   static_cast<unsigned long>(layout.rate), EBUR128_MODE_TRUE_PEAK);
  const bench::Stopwatch start(bench::TimeKind::ThreadProcessor);
  for (std::size_t at = 0; at < frames; at += kReadFrames) {
    ebur128_add_frames_float(st, signal.data() + at * channels, std::min(kReadFrames, frames - at));
  }
  double peak = 0.0;
  ebur128_true_peak(st, 0, &peak);
  const double seconds = start.seconds();
  ebur128_destroy(&st);
  if (peak == 12345.0) std::puts("");
  return seconds;
}

// True peak: four times oversampled below 96 kHz, twice up to 192 kHz.
void benchTruePeak(int rounds) {
  const Layout layouts[] = {{"stereo 48 kHz, 4x", 48000, {1.0, 1.0}, {}},
                            {"stereo 96 kHz, 2x", 96000, {1.0, 1.0}, {}}};
  const std::pair<InstructionSet, const char*> kernels[] = {{InstructionSet::Portable, "portable"},
                                                            {InstructionSet::Avx2, "AVX2"},
                                                            {InstructionSet::Avx512, "AVX-512"}};
  for (const Layout& layout : layouts) {
    const std::vector<float> signal = noise(layout);
    const double channelSamples = static_cast<double>(signal.size());
    bench::Best oracleRounds;
    std::vector<bench::Best> kernelRounds(std::size(kernels));
    for (int round = 0; round < rounds; ++round) {
      oracleRounds.add(oracleTruePeakRun(layout, signal));
      for (std::size_t k = 0; k < std::size(kernels); ++k) {
        if (meter::canRun(kernels[k].first)) {
          kernelRounds[k].add(truePeakRun(layout, signal, kernels[k].first));
        }
      }
    }
    const double oracleBest = oracleRounds.value();
    std::vector<double> best;
    for (const bench::Best& b : kernelRounds) best.push_back(b.value());
    const double oracleNs = oracleBest * 1e9 / channelSamples;
    std::printf("\nTrue peak alone, %s (%d rounds, ns of processor time per channel-sample)\n",
                layout.name, rounds);
    std::printf("  %-28s %7.2f ns\n", "libebur128", oracleNs);
    for (std::size_t k = 0; k < std::size(kernels); ++k) {
      if (!meter::canRun(kernels[k].first)) continue;
      const double ns = best[k] * 1e9 / channelSamples;
      std::printf(
          "  %-28s %7.2f ns  %6.1fx faster than libebur128%s\n", kernels[k].second, ns,
          oracleNs / ns,
          kernels[k].first == meter::widestInstructionSet() ? "  <- the meter's choice" : "");
    }
    if (layout.rate >= 96000 && meter::canRun(InstructionSet::Avx512)) {
      std::printf("  (twice oversampled, the AVX-512 row runs the AVX2 kernel: it was faster)\n");
    }
  }
}

void printMemory() {
  std::printf(
      "\nMemory the meter holds (energy ring of 3 s, filters; history grows 8 bytes per "
      "100 ms step, 6.9 MB for 24 hours)\n");
  const struct {
    const char* name;
    int rate;
    std::size_t channels;
  } formats[] = {{"48 kHz stereo", 48000, 2},
                 {"384 kHz stereo", 384000, 2},
                 {"1.536 MHz 64 channels", 1536000, 64}};
  for (const auto& f : formats) {
    const Bs1770Meter m(f.rate, std::vector<double>(f.channels, 1.0));
    std::printf("  %-24s %8.2f MB\n", f.name, static_cast<double>(m.memoryBytes()) / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Layout layouts[] = {
      {"mono 48 kHz", 48000, {1.0}, {EBUR128_CENTER}},
      {"stereo 44.1 kHz", 44100, {1.0, 1.0}, {EBUR128_LEFT, EBUR128_RIGHT}},
      {"5.1 48 kHz",
       48000,
       {1.0, 1.0, 1.0, 0.0, 1.41, 1.41},
       {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
        EBUR128_RIGHT_SURROUND}},
      {"7.1 48 kHz",
       48000,
       {1.0, 1.0, 1.0, 0.0, 1.41, 1.41, 1.41, 1.41},
       {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
        EBUR128_RIGHT_SURROUND, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND}},
  };
  std::printf("Loudness meter alone: integrated, range, momentary and short-term history\n");
  for (const Layout& layout : layouts) benchLayout(layout, rounds);
  benchTruePeak(rounds);
  printMemory();
  return 0;
}
