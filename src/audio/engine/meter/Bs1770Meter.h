// A loudness meter after ITU-R BS.1770-4 and EBU R 128 (Tech 3341, Tech 3342 of 2016):
// frames go in as they are read; integrated loudness, any window up to 3 s, the loudness
// range and the loudness over time come out. It keeps no samples: per frame only the
// channel-weighted energy of the last 3 s, and per 100 ms step two numbers for the history,
// so its memory does not grow with the channel count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "LoudnessGating.h"
#include "LoudnessHistogram.h"
#include "WeightedEnergy.h"

namespace meter {

// One thread adds frames; the caller serialises queries with adds.
class Bs1770Meter {
 public:
  static constexpr unsigned kMaxWindowMs = 3000;
  // Rates the K-weighting is defined for (the shelf's 1682 Hz below the Nyquist frequency,
  // with room), in Hz.
  static constexpr int kMinSampleRate = 4000;
  static constexpr int kMaxSampleRate = 2822400;

  // sampleRate in Hz, kMinSampleRate..kMaxSampleRate; channelWeights one per channel of a
  // frame: 1.0 front and centre, 1.41 (+1.5 dB) the surrounds, 0 the LFE. Runs the fastest
  // vectorisation this processor has, or the one given. Throws std::invalid_argument for a
  // rate out of range, no channels, a weight that is negative or not finite, or a
  // vectorisation the processor cannot run; std::bad_alloc when out of memory.
  Bs1770Meter(int sampleRate, std::vector<double> channelWeights);
  Bs1770Meter(int sampleRate, std::vector<double> channelWeights, Vectorisation how);

  // frameCount interleaved frames, finite samples, full scale 1.0. Throws std::bad_alloc
  // (the history cannot grow) before it measures any of them.
  void addFrames(const float* interleaved, std::size_t frameCount);

  // LUFS, gated (absolute -70 LUFS, relative -10 LU) over the 400 ms blocks every 100 ms
  // that lie whole in what was read; negative infinity when no block passes.
  double integrated() const;
  // LUFS of the last ms milliseconds read (rate * ms / 1000 frames, rounded down), the
  // audio before the start counting as silence; negative infinity for silence. ms 1..3000,
  // else std::out_of_range.
  double window(unsigned ms) const;
  // LU (EBU Tech 3342, 2016): the short-term loudness every 100 ms from the first whole 3 s
  // on, gated at -70 LUFS and 20 LU below their mean, 95th minus 10th percentile (see
  // loudnessRange); 0 when nothing passes.
  double range() const;
  // The levels range() lies between (see loudnessRangeEdges), LUFS.
  RangeEdges rangeEdges() const;
  // LUFS, the largest value of the histories; negative infinity before the first step.
  double maxMomentary() const;
  double maxShortTerm() const;

  // The values integrated() and range() gate, as histograms (see LoudnessHistogram.h): the
  // 400 ms blocks and the short-term values, for gating several meters' values as one. Throw
  // std::bad_alloc.
  Histogram blockHistogram() const;
  Histogram shortTermHistogram() const;

  // Frames in one 100 ms step: (rate + 5) / 10.
  std::int64_t stepFrames() const { return step_; }
  // LUFS at the end of every completed step: entry i is the window of 400 ms (4 steps) or
  // 3 s (30 steps) ending at frame (i + 1) * stepFrames(), negative infinity for silence.
  std::span<const float> momentaryHistory() const { return momentary_; }
  std::span<const float> shortTermHistory() const { return shortTerm_; }

  // Frames added, counted from where startAt() placed the meter (0 by default).
  std::int64_t framesAdded() const { return position_; }

  // Measuring a file in parts at once. The part after another is measured by a meter of its
  // own: startAt() places it where the meter of the part before will stop, warmUp() runs the
  // filters over the frames just before the part, and append() adds it to that meter, which
  // then stands where the later part ends, as if it had read every frame itself. Half a second
  // of warm-up settles the filters to what reading from the start gives: the slowest of them,
  // the 38 Hz high-pass, forgets its start by a factor of e every 4.2 ms. On their own, the
  // later meter's loudness values are meaningless until appended.
  //
  // frame: a whole number of steps, before any frame is added; else std::logic_error.
  void startAt(std::int64_t frame);
  // Frames just before the start, finite samples; they are filtered, not measured. Throws
  // std::bad_alloc.
  void warmUp(const float* interleaved, std::size_t frameCount);
  // later: same rate, weights and vectorisation, placed by startAt() where this meter stands;
  // else std::invalid_argument. Throws std::bad_alloc (the history cannot grow) before it
  // changes anything.
  void append(Bs1770Meter&& later);
  // Bytes the meter holds on the heap (and in itself), for the benchmark's report.
  std::size_t memoryBytes() const;
  Vectorisation vectorisation() const { return how_; }

 private:
  static constexpr std::size_t kStepSums = 32;  // more than the 30 steps of 3 s
  // Steps whose windows reach back before a later part's start: those of 3 s less one.
  static constexpr std::size_t kLeadingSteps = 29;

  void completeStep(std::int64_t step);
  void reserveHistory(std::size_t steps);
  double energySum(std::int64_t from, std::int64_t to) const;  // frames, from <= to
  double ringSum(std::int64_t from, std::int64_t to) const;    // within one step
  double recentStepsSum(std::int64_t lastStep, int count) const;
  void pushStep(double momentarySum, double shortTermSum);
  void pushLevels(float momentary, float shortTerm);  // LUFS

  const int rate_;
  const std::int64_t step_;
  const std::size_t channels_;
  const Vectorisation how_;
  WeightedEnergy energy_;
  // Per-frame weighted energy of the last ringFrames_ frames, frame f at f % ringFrames_;
  // a whole number of steps, so a step never wraps.
  const std::int64_t ringFrames_;
  std::vector<float> ring_;
  std::int64_t position_ = 0;                 // frames added, from startAt()'s frame
  std::int64_t firstStep_ = 0;                // the step history entry 0 ends
  std::array<double, kStepSums> stepSums_{};  // energy sum of step s at s % kStepSums
  // The energy sums of the first kLeadingSteps steps, for append() to mend their windows.
  std::array<double, kLeadingSteps> leadingSums_{};
  std::vector<float> momentary_;
  std::vector<float> shortTerm_;
  double maxMomentary_;
  double maxShortTerm_;
};

}  // namespace meter
