#include "PeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace meter {

namespace {

// The interpolation filter is libebur128's own (49 taps, Hann-windowed sinc), so our true
// peak agrees with the reference meter; here it runs eight outputs at a time in float lanes,
// which is what makes true peak cheap enough to run beside the decoder.
constexpr int kFilterTaps = 49;
constexpr std::size_t kLanes = 8;

using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using IntLanes = int __attribute__((vector_size(kLanes * sizeof(int))));

int factorFor(int sampleRate, bool truePeak) {
  if (!truePeak) return 1;
  if (sampleRate < 96000) return 4;
  if (sampleRate < 192000) return 2;
  return 1;
}

// Largest |y| over every output of phases 1..Phases, y_p[i] = sum_t h[p][t] * line[i - t];
// line points at the first new sample and has Taps - 1 samples of history before it.
template <int Phases, int Taps>
[[gnu::always_inline]] inline float phasesPeak(const float* line, std::size_t count,
                                               const float* h) {
  Lanes lanePeak = {};
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    Lanes x[Taps];
    for (int t = 0; t < Taps; ++t) std::memcpy(&x[t], line + i - t, sizeof(Lanes));
    for (int p = 0; p < Phases; ++p) {
      Lanes acc = {};
      for (int t = 0; t < Taps; ++t) acc += h[p * Taps + t] * x[t];
      const Lanes magnitude = reinterpret_cast<Lanes>(reinterpret_cast<IntLanes>(acc) & 0x7fffffff);
      lanePeak = magnitude > lanePeak ? magnitude : lanePeak;
    }
  }
  float peak = 0.0f;
  for (std::size_t lane = 0; lane < kLanes; ++lane) peak = std::max(peak, lanePeak[lane]);
  for (; i < count; ++i) {
    for (int p = 0; p < Phases; ++p) {
      float acc = 0.0f;
      const float* newest = line + i;
      for (int t = 0; t < Taps; ++t) acc += h[p * Taps + t] * newest[-t];
      peak = std::max(peak, std::fabs(acc));
    }
  }
  return peak;
}

// The same loops built for AVX2 with FMA, chosen at run time by the processor's features
// (not by its model name, which left AMD processors with AVX2 on the SSE2 build), as the
// loudness kernels choose theirs.
[[gnu::target("avx2,fma")]] float peak4xAvx2(const float* line, std::size_t count, const float* h) {
  return phasesPeak<3, 12>(line, count, h);
}

[[gnu::target("avx2,fma")]] float peak2xAvx2(const float* line, std::size_t count, const float* h) {
  return phasesPeak<1, 24>(line, count, h);
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

float peak4x(const float* line, std::size_t count, const float* h) {
  return hasAvx2() ? peak4xAvx2(line, count, h) : phasesPeak<3, 12>(line, count, h);
}

float peak2x(const float* line, std::size_t count, const float* h) {
  return hasAvx2() ? peak2xAvx2(line, count, h) : phasesPeak<1, 24>(line, count, h);
}

}  // namespace

PeakMeter::PeakMeter(int channels, int sampleRate, bool truePeak)
    : channels_(channels), factor_(factorFor(sampleRate, truePeak)) {
  if (factor_ == 1) return;
  tapsPerPhase_ = (kFilterTaps - 1) / factor_;
  coefficients_.assign(static_cast<std::size_t>((factor_ - 1) * tapsPerPhase_), 0.0f);
  for (int j = 0; j < kFilterTaps; ++j) {
    const int phase = j % factor_;
    if (phase == 0) continue;  // the centre tap alone: the sample itself
    const double m = j - (kFilterTaps - 1) / 2.0;
    const double x = m * std::numbers::pi / factor_;
    const double sinc = std::sin(x) / x;  // m is never 0 off phase 0
    const double hann = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (kFilterTaps - 1)));
    coefficients_[static_cast<std::size_t>((phase - 1) * tapsPerPhase_ + j / factor_)] =
        static_cast<float>(sinc * hann);
  }
  history_.assign(static_cast<std::size_t>(channels_ * (tapsPerPhase_ - 1)), 0.0f);
}

void PeakMeter::process(const float* frames, std::size_t frameCount) {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  if (factor_ == 1) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < frameCount * channels; ++i)
      peak = std::max(peak, std::fabs(frames[i]));
    samplePeak_ = std::max(samplePeak_, static_cast<double>(peak));
    return;
  }
  const std::size_t historyLength = static_cast<std::size_t>(tapsPerPhase_ - 1);
  line_.resize(historyLength + frameCount);
  for (std::size_t c = 0; c < channels; ++c) {
    float* history = history_.data() + c * historyLength;
    std::copy(history, history + historyLength, line_.begin());
    float* samples = line_.data() + historyLength;
    float peak = 0.0f;
    for (std::size_t i = 0; i < frameCount; ++i) {
      samples[i] = frames[i * channels + c];
      peak = std::max(peak, std::fabs(samples[i]));
    }
    samplePeak_ = std::max(samplePeak_, static_cast<double>(peak));
    const float interpolated = factor_ == 4 ? peak4x(samples, frameCount, coefficients_.data())
                                            : peak2x(samples, frameCount, coefficients_.data());
    truePeak_ = std::max(truePeak_, static_cast<double>(interpolated));
    std::copy(line_.end() - static_cast<std::ptrdiff_t>(historyLength), line_.end(), history);
  }
}

}  // namespace meter
