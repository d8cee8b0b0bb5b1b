// Sample peak and true peak of interleaved float frames (ITU-R BS.1770-4 Annex 2), over
// everything and per 100 ms step. Values above full scale are kept as they are. One thread
// adds frames; the caller serialises queries with adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "InstructionSet.h"

namespace meter {

// Whether a meter keeps the peak of every 100 ms step (stepPeaks()). Without them only the
// peaks over everything are asked for, and the interpolation passes over more of the sound
// (see PeakMeter::interpolatedPeak).
enum class StepPeaks { Kept, NotKept };

class PeakMeter {
 public:
  // truePeak false measures the sample peak only. Oversampling follows the rate:
  // 4x below 96 kHz, 2x below 192 kHz, none above (the samples are then the peak).
  // instructions: the interpolation's vector kernel; one this processor cannot run falls back
  // to the portable one, which gives the same peaks to within float rounding.
  PeakMeter(int channels, int sampleRate, bool truePeak,
            InstructionSet instructions = widestInstructionSet(),
            StepPeaks steps = StepPeaks::Kept);

  // frames: interleaved, full scale 1.0, finite (the caller replaces anything else). Throws
  // std::bad_alloc (the step history cannot grow) before it measures any of them.
  void process(const float* frames, std::size_t frameCount);

  // For a part of a file measured after another (see Bs1770Meter::startAt): startAt() places
  // the meter at frame (before any process()), so that its steps are counted from the file's
  // start; the frames just before the part become the interpolation's history, measured by the
  // meter of the part before, not this one.
  void startAt(std::int64_t frame);
  void warmUp(const float* frames, std::size_t frameCount);
  // Makes room for later's steps, so that append(later) cannot fail. Throws std::bad_alloc,
  // changing nothing.
  void reserveToAppend(const PeakMeter& later);
  // Adds the peaks of the part that follows this meter's (same channels, rate and true peak,
  // placed where this one stands); its interpolation history becomes this meter's. A step
  // that both parts share (a join between two steps) keeps the larger peak. Throws
  // std::bad_alloc unless reserveToAppend(later) came first.
  void append(const PeakMeter& later);

  // Largest magnitude over all channels, linear (1.0 = full scale); 0 before any data.
  double samplePeak() const { return samplePeak_; }
  // Largest of the interpolated peaks and the sample peak, linear (1.0 = 0 dBTP).
  double truePeak() const { return truePeak_ > samplePeak_ ? truePeak_ : samplePeak_; }

  // Frames in one step: (rate + 5) / 10, the loudness history's 100 ms.
  std::int64_t stepFrames() const { return step_; }
  // The peak of every step begun, linear: entry i is the largest true peak (the sample peak
  // when the true peak is not measured) of the frames [i * stepFrames(), (i + 1) *
  // stepFrames()) counted from the file's start (the first entry is the step startAt() placed
  // the meter in). The last entry is the step in progress: it grows as its frames come. An
  // interpolated peak is counted in the step of the sample whose arrival computes it, at most
  // the filter's half length (6 samples at 4x, 12 at 2x) after the peak itself. Empty when
  // the steps are not kept.
  std::span<const float> stepPeaks() const { return stepPeaks_; }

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
  // At least the largest of sum |h| over the phases' coefficients, with room for the
  // interpolation's rounding: no interpolated sample exceeds it times the largest |x| of the
  // samples it is made of.
  double gainBound_ = 0.0;
  std::vector<float> history_;  // the last tapsPerPhase_-1 samples of each channel, oldest first
  // Each channel's history followed by its new samples, one channel after another, lineLength_
  // apart: a block taken apart into channels in one pass.
  std::vector<float> lines_;
  std::size_t lineLength_ = 0;
  double samplePeak_ = 0.0;
  double truePeak_ = 0.0;

  // Outputs (and samples) a piece of interpolatedPeak's.
  static constexpr std::size_t kSkipPiece = 192;
  // The largest |x| of each piece of count samples into pieceMaxima_; returns the largest.
  float pieceMaxima(const float* samples, std::size_t count);
  // The interpolated peak of count new samples at line, as interpolator_ gives it where it
  // could exceed floor (linear); pieces that cannot are passed over, their peak counted as
  // none. floor: a peak already known of the same step (or, with the steps not kept, of
  // everything), so the peaks kept are those of interpolating everything. pieceMaxima_ holds
  // the samples' pieces (pieceMaxima()).
  float interpolatedPeak(const float* line, std::size_t count, double floor) const;
  std::vector<float> pieceMaxima_;

  // Grows stepPeaks_ to hold entries, with room to spare; throws std::bad_alloc.
  void reserveSteps(std::size_t entries);
  // peak (linear) into the entry of the step the frame at position falls in.
  void recordPeak(std::int64_t position, float peak);
  // The entry of step (counted from the file's start) so far; 0 for one not begun, or with
  // the steps not kept.
  float stepPeakSoFar(std::int64_t step) const;

  const std::int64_t step_;
  const bool keepSteps_;
  std::int64_t position_ = 0;   // frames processed, from startAt()'s frame
  std::int64_t firstStep_ = 0;  // the step of stepPeaks_[0]
  std::vector<float> stepPeaks_;
  std::vector<float> segmentPeaks_;  // one block's peak per step it reaches into
};

}  // namespace meter
