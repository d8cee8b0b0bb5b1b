// Sample peak and true peak of interleaved float frames (ITU-R BS.1770-4 Annex 2).
// Values above full scale are kept as they are.
#pragma once

#include <cstddef>
#include <vector>

#include "InstructionSet.h"

namespace meter {

class PeakMeter {
 public:
  // truePeak false measures the sample peak only. Oversampling follows the rate:
  // 4x below 96 kHz, 2x below 192 kHz, none above (the samples are then the peak).
  // instructions: the interpolation's vector kernel; one this processor cannot run falls back
  // to the portable one, which gives the same peaks to within float rounding.
  PeakMeter(int channels, int sampleRate, bool truePeak,
            InstructionSet instructions = widestInstructionSet());

  // frames: interleaved, full scale 1.0, finite (the caller replaces anything else).
  void process(const float* frames, std::size_t frameCount);

  // For a part of a file measured after another (see Bs1770Meter::startAt): the frames just
  // before the part become the interpolation's history, measured by the meter of the part
  // before, not this one.
  void warmUp(const float* frames, std::size_t frameCount);
  // Adds the peaks of the part that follows this meter's (same channels, rate and true peak);
  // its history becomes this meter's.
  void append(const PeakMeter& later);

  // Largest magnitude over all channels, linear (1.0 = full scale); 0 before any data.
  double samplePeak() const { return samplePeak_; }
  // Largest of the interpolated peaks and the sample peak, linear (1.0 = 0 dBTP).
  double truePeak() const { return truePeak_ > samplePeak_ ? truePeak_ : samplePeak_; }

  // Interpolation factor in use (1: none).
  int factor() const { return factor_; }

  // Largest |interpolated sample| of count new samples at line (with the filter's history
  // before them), over every phase but the samples' own; h: the phases' coefficients.
  using Interpolator = float (*)(const float* line, std::size_t count, const float* h);

 private:
  const int channels_;
  const int factor_;
  // Per phase 1..factor-1, the coefficients, newest sample first; phase 0 is the sample itself.
  std::vector<float> coefficients_;
  int tapsPerPhase_ = 0;
  Interpolator interpolator_ = nullptr;
  std::vector<float> history_;  // the last tapsPerPhase_-1 samples of each channel, oldest first
  std::vector<float> line_;     // one channel's history followed by its new samples
  double samplePeak_ = 0.0;
  double truePeak_ = 0.0;
};

}  // namespace meter
