#include "PeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace meter {

namespace {

// The interpolation filter is libebur128's own (49 taps, Hann-windowed sinc), so our true
// peak agrees with the reference meter. It runs on whole vectors of outputs at a time, and on
// several vectors at once: one vector's sum over the taps is a chain of dependent
// multiply-adds, so a single chain waits on each add's latency (four cycles or so) where
// several independent ones keep the multiply-add units busy. That is what makes true peak
// cheap enough to run beside the decoder.
constexpr int kFilterTaps = 49;

// Float vectors of 4, 8 and 16 lanes, and int vectors of the same shape for the sign mask.
// (An alias template cannot carry a size that depends on its parameter.)
template <std::size_t Lanes>
struct LanesOf;
template <>
struct LanesOf<4> {
  using Float = float __attribute__((vector_size(16)));
  using Int = int __attribute__((vector_size(16)));
};
template <>
struct LanesOf<8> {
  using Float = float __attribute__((vector_size(32)));
  using Int = int __attribute__((vector_size(32)));
};
template <>
struct LanesOf<16> {
  using Float = float __attribute__((vector_size(64)));
  using Int = int __attribute__((vector_size(64)));
};

int factorFor(int sampleRate, bool truePeak) {
  if (!truePeak) return 1;
  if (sampleRate < 96000) return 4;
  if (sampleRate < 192000) return 2;
  return 1;
}

// Largest |y| over every output of phases 1..Phases, y_p[i] = sum_t h[p][t] * line[i - t];
// line points at the first new sample and has Taps - 1 samples of history before it.
// Blocks vectors of Lanes outputs are summed side by side; every output is summed over t in
// the same order whichever loop computes it, so the result does not depend on how the
// samples were split into calls.
template <int Phases, int Taps, std::size_t Lanes, int Blocks>
[[gnu::always_inline]] inline float phasesPeak(const float* line, std::size_t count,
                                               const float* h) {
  using V = typename LanesOf<Lanes>::Float;
  using I = typename LanesOf<Lanes>::Int;
  constexpr std::size_t kStep = Lanes * Blocks;
  V lanePeak = {};
  std::size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    V acc[Blocks][Phases] = {};
#pragma GCC unroll 32
    for (int t = 0; t < Taps; ++t) {
      V x[Blocks];
#pragma GCC unroll 8
      for (int b = 0; b < Blocks; ++b) std::memcpy(&x[b], line + i + b * Lanes - t, sizeof(V));
#pragma GCC unroll 4
      for (int p = 0; p < Phases; ++p) {
        const float coefficient = h[p * Taps + t];
#pragma GCC unroll 8
        for (int b = 0; b < Blocks; ++b) acc[b][p] += coefficient * x[b];
      }
    }
#pragma GCC unroll 8
    for (int b = 0; b < Blocks; ++b) {
#pragma GCC unroll 4
      for (int p = 0; p < Phases; ++p) {
        const V magnitude = reinterpret_cast<V>(reinterpret_cast<I>(acc[b][p]) & 0x7fffffff);
        lanePeak = magnitude > lanePeak ? magnitude : lanePeak;
      }
    }
  }
  // The last outputs, fewer than a step, one vector at a time through the same sums (a
  // scalar loop would be compiled to other roundings), from a copy padded with zeros; the
  // padding's outputs are left out of the peak.
  for (; i < count; i += Lanes) {
    const std::size_t valid = std::min(Lanes, count - i);
    float padded[Taps - 1 + Lanes] = {};
    std::memcpy(padded, line + i - (Taps - 1), (Taps - 1 + valid) * sizeof(float));
    const float* at = padded + Taps - 1;
    V acc[Phases] = {};
    for (int t = 0; t < Taps; ++t) {
      V x;
      std::memcpy(&x, at - t, sizeof(V));
      for (int p = 0; p < Phases; ++p) acc[p] += h[p * Taps + t] * x;
    }
    for (int p = 0; p < Phases; ++p) {
      for (std::size_t lane = 0; lane < valid; ++lane) {
        lanePeak[lane] = std::max(lanePeak[lane], std::fabs(acc[p][lane]));
      }
    }
  }
  float peak = 0.0f;
  for (std::size_t lane = 0; lane < Lanes; ++lane) peak = std::max(peak, lanePeak[lane]);
  return peak;
}

// The largest |x| of count samples. Eight running maxima side by side: one alone waits on
// each comparison's latency, and a scalar loop over a strided copy took as long as the
// interpolation itself.
float largestMagnitude(const float* x, std::size_t count) {
  using V = LanesOf<4>::Float;
  using I = LanesOf<4>::Int;
  V peaks[2] = {};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int half = 0; half < 2; ++half) {
      V v;
      std::memcpy(&v, x + i + 4 * half, sizeof v);
      const V magnitude = reinterpret_cast<V>(reinterpret_cast<I>(v) & 0x7fffffff);
      peaks[half] = magnitude > peaks[half] ? magnitude : peaks[half];
    }
  }
  float peak = 0.0f;
  for (int half = 0; half < 2; ++half) {
    for (int lane = 0; lane < 4; ++lane) peak = std::max(peak, peaks[half][lane]);
  }
  for (; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

// A frame of Channels samples at a time into the lines, the channel loop unrolled.
template <std::size_t Channels>
void deinterleaveFrames(const float* frames, std::size_t frameCount, float* lines,
                        std::size_t lineStride) {
  for (std::size_t f = 0; f < frameCount; ++f) {
#pragma GCC unroll 8
    for (std::size_t c = 0; c < Channels; ++c) {
      lines[c * lineStride + f] = frames[f * Channels + c];
    }
  }
}

// Interleaved frames into one line per channel (channel c's at lines + c * lineStride), in
// one pass over them: a pass per channel over strided samples cost as much again as the
// interpolation's loads. Stereo, the common case, goes four frames at a time in vectors;
// other layouts up to 7.1 a frame at a time with the channels unrolled.
void deinterleave(const float* frames, std::size_t frameCount, std::size_t channels, float* lines,
                  std::size_t lineStride) {
  switch (channels) {
    case 1: std::copy_n(frames, frameCount, lines); return;
    case 3: deinterleaveFrames<3>(frames, frameCount, lines, lineStride); return;
    case 4: deinterleaveFrames<4>(frames, frameCount, lines, lineStride); return;
    case 5: deinterleaveFrames<5>(frames, frameCount, lines, lineStride); return;
    case 6: deinterleaveFrames<6>(frames, frameCount, lines, lineStride); return;
    case 8: deinterleaveFrames<8>(frames, frameCount, lines, lineStride); return;
    default: break;
  }
  std::size_t f = 0;
  if (channels == 2) {
    using V = LanesOf<4>::Float;
    float* left = lines;
    float* right = lines + lineStride;
    for (; f + 4 <= frameCount; f += 4) {
      V first;
      V second;
      std::memcpy(&first, frames + 2 * f, sizeof first);
      std::memcpy(&second, frames + 2 * f + 4, sizeof second);
      // GCC (12 on) and Clang both know this form of the shuffle.
      const V l = __builtin_shufflevector(first, second, 0, 2, 4, 6);
      const V r = __builtin_shufflevector(first, second, 1, 3, 5, 7);
      std::memcpy(left + f, &l, sizeof l);
      std::memcpy(right + f, &r, sizeof r);
    }
  }
  for (; f < frameCount; ++f) {
    for (std::size_t c = 0; c < channels; ++c) lines[c * lineStride + f] = frames[f * channels + c];
  }
}

// The block counts fill the vector registers without spilling: Blocks * (Phases + 1) + 1 of
// them live at once, of 16 with AVX2 and 32 with AVX-512.
template <int Phases, int Taps>
float portablePeak(const float* line, std::size_t count, const float* h) {
  return phasesPeak < Phases, Taps, 4, Phases == 1 ? 4 : 2 > (line, count, h);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loops built for AVX2 with FMA and for AVX-512, chosen at run time by the
// processor's features (not by its model name, which left AMD processors with AVX2 on the
// SSE2 build), as the loudness kernels choose theirs.
template <int Phases, int Taps>
[[gnu::target("avx2,fma")]] float avx2Peak(const float* line, std::size_t count, const float* h) {
  return phasesPeak < Phases, Taps, 8, Phases == 1 ? 6 : 3 > (line, count, h);
}

template <int Phases, int Taps>
[[gnu::target("avx512f,avx512vl,avx512dq,avx2,fma")]] float avx512Peak(const float* line,
                                                                       std::size_t count,
                                                                       const float* h) {
  return phasesPeak < Phases, Taps, 16, Phases == 1 ? 12 : 6 > (line, count, h);
}
#endif

// From bench/meter on an AVX-512 processor (Zen 5), in ns per channel-sample: four times
// oversampled, AVX-512 1.5 against AVX2 1.75; twice oversampled AVX2 wins, 1.5 against 2.0
// (one phase gives too few sums per load for the wider loads to pay), so it keeps AVX2.
template <int Phases, int Taps>
PeakMeter::Interpolator interpolatorFor(InstructionSet instructions) {
  switch (instructions) {
#if defined(__x86_64__) || defined(__i386__)
    case InstructionSet::Avx512:
      return Phases > 1 ? avx512Peak<Phases, Taps> : avx2Peak<Phases, Taps>;
    case InstructionSet::Avx2: return avx2Peak<Phases, Taps>;
#endif
    default: return portablePeak<Phases, Taps>;
  }
}

}  // namespace

PeakMeter::PeakMeter(int channels, int sampleRate, bool truePeak, InstructionSet instructions,
                     StepPeaks steps)
    : channels_(channels),
      factor_(factorFor(sampleRate, truePeak)),
      step_(std::max((sampleRate + 5) / 10, 1)),
      keepSteps_(steps == StepPeaks::Kept) {
  if (factor_ == 1) return;
  if (!canRun(instructions)) instructions = InstructionSet::Portable;
  interpolator_ =
      factor_ == 4 ? interpolatorFor<3, 12>(instructions) : interpolatorFor<1, 24>(instructions);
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
  // An interpolated sample is a weighted sum of tapsPerPhase_ samples, so it is at most
  // sum |h| times the largest of them; the interpolation's float rounding (a relative 1e-6
  // at most over 24 products) stays well inside the margin.
  for (int phase = 0; phase + 1 < factor_; ++phase) {
    double gain = 0.0;
    for (int t = 0; t < tapsPerPhase_; ++t) {
      gain += std::fabs(coefficients_[static_cast<std::size_t>(phase * tapsPerPhase_ + t)]);
    }
    gainBound_ = std::max(gainBound_, gain * (1.0 + 1e-5));
  }
}

float PeakMeter::pieceMaxima(const float* samples, std::size_t count) {
  pieceMaxima_.resize((count + kSkipPiece - 1) / kSkipPiece);
  float peak = 0.0f;
  for (std::size_t j = 0; j < pieceMaxima_.size(); ++j) {
    const std::size_t at = j * kSkipPiece;
    pieceMaxima_[j] = largestMagnitude(samples + at, std::min(kSkipPiece, count - at));
    peak = std::max(peak, pieceMaxima_[j]);
  }
  return peak;
}

// Where an interpolated sample cannot exceed a peak already known, computing it changes
// nothing: a piece of outputs whose samples (with the filter's reach before them) are all at
// most floor / gainBound_ is passed over. The pieces are a whole number of every kernel's
// step, so the stretches computed run on its fast loop. A quiet passage, one well below a
// loud one before it, is then hardly interpolated at all.
float PeakMeter::interpolatedPeak(const float* line, std::size_t count, double floor) const {
  const std::size_t reach = static_cast<std::size_t>(tapsPerPhase_ - 1);
  float peak = 0.0f;
  std::size_t runFrom = 0;  // the first output of the stretch to compute
  bool inRun = false;
  const auto computeRun = [&](std::size_t to) {
    peak = std::max(peak, interpolator_(line + runFrom, to - runFrom, coefficients_.data()));
    floor = std::max(floor, static_cast<double>(peak));
    inRun = false;
  };
  for (std::size_t j = 0; j * kSkipPiece < count; ++j) {
    const std::size_t at = j * kSkipPiece;
    const float largest = std::max(pieceMaxima_[j], largestMagnitude(line + at - reach, reach));
    const bool canExceed = gainBound_ * largest > floor;
    if (canExceed && !inRun) {
      runFrom = at;
      inRun = true;
    } else if (!canExceed && inRun) {
      computeRun(at);
    }
  }
  if (inRun) computeRun(count);
  return peak;
}

// Each block is cut where it crosses a step, so every step gets the peak of its own frames;
// the interpolation sums each output alike however the samples are cut, so the peaks over
// everything stay those of one call.
void PeakMeter::process(const float* frames, std::size_t frameCount) {
  if (frameCount == 0) return;
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::int64_t end = position_ + static_cast<std::int64_t>(frameCount);
  const std::int64_t firstBlockStep = position_ / step_;
  const std::size_t segments = static_cast<std::size_t>((end - 1) / step_ - firstBlockStep + 1);
  if (keepSteps_) reserveSteps(static_cast<std::size_t>((end - 1) / step_ - firstStep_ + 1));
  segmentPeaks_.assign(segments, 0.0f);
  // Frames [segmentStart(k), segmentStart(k + 1)) of the block lie in its k-th step.
  const auto segmentStart = [&](std::size_t k) {
    const std::int64_t at = (firstBlockStep + static_cast<std::int64_t>(k)) * step_ - position_;
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(frameCount)));
  };
  if (factor_ == 1) {
    for (std::size_t k = 0; k < segments; ++k) {
      const std::size_t from = segmentStart(k) * channels;
      const float peak = largestMagnitude(frames + from, segmentStart(k + 1) * channels - from);
      segmentPeaks_[k] = peak;
      samplePeak_ = std::max(samplePeak_, static_cast<double>(peak));
    }
  } else {
    const std::size_t historyLength = static_cast<std::size_t>(tapsPerPhase_ - 1);
    lineLength_ = historyLength + frameCount;
    lines_.resize(channels * lineLength_);
    for (std::size_t c = 0; c < channels; ++c) {
      const float* history = history_.data() + c * historyLength;
      std::copy(history, history + historyLength, lines_.begin() + c * lineLength_);
    }
    deinterleave(frames, frameCount, channels, lines_.data() + historyLength, lineLength_);
    for (std::size_t c = 0; c < channels; ++c) {
      const float* samples = lines_.data() + c * lineLength_ + historyLength;
      for (std::size_t k = 0; k < segments; ++k) {
        const std::size_t from = segmentStart(k);
        const std::size_t count = segmentStart(k + 1) - from;
        const float peak = pieceMaxima(samples + from, count);
        samplePeak_ = std::max(samplePeak_, static_cast<double>(peak));
        segmentPeaks_[k] = std::max(segmentPeaks_[k], peak);
        // What the step has of peaks already, from this block and an earlier one; without
        // the steps, what everything has.
        double floor = std::max(segmentPeaks_[k], stepPeakSoFar(firstBlockStep + k));
        if (!keepSteps_) floor = std::max({floor, samplePeak_, truePeak_});
        const float interpolated = interpolatedPeak(samples + from, count, floor);
        truePeak_ = std::max(truePeak_, static_cast<double>(interpolated));
        segmentPeaks_[k] = std::max(segmentPeaks_[k], interpolated);
      }
      float* history = history_.data() + c * historyLength;
      const float* lineEnd = lines_.data() + (c + 1) * lineLength_;
      std::copy(lineEnd - historyLength, lineEnd, history);
    }
  }
  if (keepSteps_) {
    for (std::size_t k = 0; k < segments; ++k) {
      recordPeak((firstBlockStep + static_cast<std::int64_t>(k)) * step_, segmentPeaks_[k]);
    }
  }
  position_ = end;
}

float PeakMeter::stepPeakSoFar(std::int64_t step) const {
  const std::int64_t index = step - firstStep_;
  if (!keepSteps_ || index < 0 || index >= static_cast<std::int64_t>(stepPeaks_.size())) {
    return 0.0f;
  }
  return stepPeaks_[static_cast<std::size_t>(index)];
}

void PeakMeter::reserveSteps(std::size_t entries) {
  constexpr std::size_t kGrowthSteps = 6000;  // ten minutes of steps
  const std::size_t capacity = stepPeaks_.capacity();
  if (entries <= capacity) return;
  stepPeaks_.reserve(std::max(entries, capacity + std::max(capacity / 8, kGrowthSteps)));
}

void PeakMeter::recordPeak(std::int64_t position, float peak) {
  const std::int64_t index = position / step_ - firstStep_;
  if (index < 0) return;  // before this meter's start: not its step
  const auto at = static_cast<std::size_t>(index);
  if (at >= stepPeaks_.size()) stepPeaks_.resize(at + 1, 0.0f);  // room reserved before
  stepPeaks_[at] = std::max(stepPeaks_[at], peak);
}

void PeakMeter::startAt(std::int64_t frame) {
  position_ = std::max<std::int64_t>(frame, 0);
  firstStep_ = position_ / step_;
}

void PeakMeter::warmUp(const float* frames, std::size_t frameCount) {
  const std::size_t historyLength = static_cast<std::size_t>(std::max(tapsPerPhase_ - 1, 0));
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::size_t kept = std::min(frameCount, historyLength);
  const float* last = frames + (frameCount - kept) * channels;
  for (std::size_t c = 0; c < channels && historyLength > 0; ++c) {
    float* history = history_.data() + c * historyLength;
    std::copy(history + kept, history + historyLength, history);
    for (std::size_t i = 0; i < kept; ++i) {
      history[historyLength - kept + i] = last[i * channels + c];
    }
  }
}

void PeakMeter::reserveToAppend(const PeakMeter& later) {
  if (!keepSteps_ || later.stepPeaks_.empty()) return;
  const std::int64_t lastStep =
      later.firstStep_ + static_cast<std::int64_t>(later.stepPeaks_.size());
  reserveSteps(static_cast<std::size_t>(std::max<std::int64_t>(lastStep - firstStep_, 0)));
}

void PeakMeter::append(const PeakMeter& later) {
  reserveToAppend(later);
  for (std::size_t j = 0; keepSteps_ && j < later.stepPeaks_.size(); ++j) {
    recordPeak((later.firstStep_ + static_cast<std::int64_t>(j)) * step_, later.stepPeaks_[j]);
  }
  position_ = std::max(position_, later.position_);
  samplePeak_ = std::max(samplePeak_, later.samplePeak_);
  truePeak_ = std::max(truePeak_, later.truePeak_);
  history_ = later.history_;
}

}  // namespace meter
