#include "Bs1770Meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "LoudnessGating.h"

namespace meter {

namespace {

constexpr int kMomentarySteps = 4;
constexpr int kShortTermSteps = 30;
// The history grows by at least this many steps (one minute) or an eighth, whichever is
// more, so a long file wastes little and a short one allocates little.
constexpr std::size_t kHistoryGrowthSteps = 600;

int checkedRate(int sampleRate) {
  if (sampleRate < Bs1770Meter::kMinSampleRate || sampleRate > Bs1770Meter::kMaxSampleRate) {
    throw std::invalid_argument("sample rate out of range");
  }
  return sampleRate;
}

std::vector<double> checkedWeights(std::vector<double> weights) {
  if (weights.empty()) throw std::invalid_argument("no channels");
  for (const double w : weights) {
    if (!std::isfinite(w) || w < 0.0) throw std::invalid_argument("bad channel weight");
  }
  return weights;
}

// Frames in the energy ring: the longest window, in whole steps.
std::int64_t ringFramesFor(int rate, std::int64_t step) {
  const std::int64_t longest = static_cast<std::int64_t>(rate) * Bs1770Meter::kMaxWindowMs / 1000;
  return (longest + step - 1) / step * step;
}

// A sum whose order depends only on the values, not on how they were added: eight running
// sums in vector lanes, then added in a fixed order.
double sumOf(const float* values, std::size_t count) {
  typedef double Pair __attribute__((vector_size(16), aligned(16)));
  typedef float FloatPair __attribute__((vector_size(8), aligned(8)));
  Pair lanes[4] = {};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (std::size_t p = 0; p < 4; ++p) {
      FloatPair two;
      std::memcpy(&two, values + i + 2 * p, sizeof two);
      lanes[p] += __builtin_convertvector(two, Pair);
    }
  }
  double tail = 0.0;
  for (; i < count; ++i) tail += values[i];
  const Pair sum = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
  return (sum[0] + sum[1]) + tail;
}

std::size_t weightedCount(const std::vector<double>& weights) {
  return static_cast<std::size_t>(
      std::count_if(weights.begin(), weights.end(), [](double w) { return w != 0.0; }));
}

}  // namespace

Bs1770Meter::Bs1770Meter(int sampleRate, std::vector<double> channelWeights)
    : Bs1770Meter(sampleRate, channelWeights,
                  fastestVectorisation(channelWeights.size(), weightedCount(channelWeights))) {}

Bs1770Meter::Bs1770Meter(int sampleRate, std::vector<double> channelWeights, Vectorisation how)
    : rate_(checkedRate(sampleRate)),
      step_((static_cast<std::int64_t>(sampleRate) + 5) / 10),
      channels_(channelWeights.size()),
      how_(how),
      energy_(sampleRate, checkedWeights(std::move(channelWeights)), how),
      ringFrames_(ringFramesFor(sampleRate, step_)),
      ring_(static_cast<std::size_t>(ringFrames_), 0.0f),
      maxMomentary_(-std::numeric_limits<double>::infinity()),
      maxShortTerm_(-std::numeric_limits<double>::infinity()) {}

void Bs1770Meter::addFrames(const float* interleaved, std::size_t frameCount) {
  reserveHistory(
      static_cast<std::size_t>((position_ + static_cast<std::int64_t>(frameCount)) / step_));
  while (frameCount > 0) {
    const std::int64_t at = position_ % ringFrames_;
    const std::size_t count = std::min(frameCount, static_cast<std::size_t>(ringFrames_ - at));
    energy_.process(interleaved, count, ring_.data() + at);
    const std::int64_t stepsBefore = position_ / step_;
    position_ += static_cast<std::int64_t>(count);
    for (std::int64_t s = stepsBefore; s < position_ / step_; ++s) completeStep(s);
    interleaved += count * channels_;
    frameCount -= count;
  }
}

void Bs1770Meter::reserveHistory(std::size_t steps) {
  if (steps <= momentary_.capacity() && steps <= shortTerm_.capacity()) return;
  const std::size_t capacity = momentary_.capacity();
  const std::size_t grown = std::max(steps, capacity + std::max(capacity / 8, kHistoryGrowthSteps));
  momentary_.reserve(grown);
  shortTerm_.reserve(grown);
}

// Step s (from 0) covers frames [s * step, (s + 1) * step).
void Bs1770Meter::completeStep(std::int64_t step) {
  stepSums_[static_cast<std::size_t>(step) % kStepSums] = ringSum(step * step_, (step + 1) * step_);
  const double momentary =
      recentStepsSum(step, kMomentarySteps) / static_cast<double>(kMomentarySteps * step_);
  const double shortTerm =
      recentStepsSum(step, kShortTermSteps) / static_cast<double>(kShortTermSteps * step_);
  momentary_.push_back(static_cast<float>(lufsOf(momentary)));
  shortTerm_.push_back(static_cast<float>(lufsOf(shortTerm)));
  maxMomentary_ = std::max(maxMomentary_, static_cast<double>(momentary_.back()));
  maxShortTerm_ = std::max(maxShortTerm_, static_cast<double>(shortTerm_.back()));
}

// Steps before the first count as silence.
double Bs1770Meter::recentStepsSum(std::int64_t lastStep, int count) const {
  double sum = 0.0;
  for (std::int64_t s = std::max<std::int64_t>(0, lastStep - count + 1); s <= lastStep; ++s) {
    sum += stepSums_[static_cast<std::size_t>(s) % kStepSums];
  }
  return sum;
}

double Bs1770Meter::ringSum(std::int64_t from, std::int64_t to) const {
  return sumOf(ring_.data() + from % ringFrames_, static_cast<std::size_t>(to - from));
}

// Frames before the start are silence; the range lies within the last ringFrames_ frames.
// The whole steps inside it come from their sums, the ends from the ring.
double Bs1770Meter::energySum(std::int64_t from, std::int64_t to) const {
  from = std::max<std::int64_t>(from, 0);
  if (from >= to) return 0.0;
  const std::int64_t lastBoundary = to / step_ * step_;
  if (from >= lastBoundary) return ringSum(from, to);
  const std::int64_t firstBoundary = (from + step_ - 1) / step_ * step_;
  double sum = ringSum(from, firstBoundary);
  for (std::int64_t s = firstBoundary / step_; s < lastBoundary / step_; ++s) {
    sum += stepSums_[static_cast<std::size_t>(s) % kStepSums];
  }
  return sum + ringSum(lastBoundary, to);
}

double Bs1770Meter::integrated() const {
  // Block i of the momentary history is the 400 ms ending at step i + 1; the first three
  // reach before the start.
  const std::span<const float> blocks = momentaryHistory();
  if (blocks.size() < kMomentarySteps) return -std::numeric_limits<double>::infinity();
  return gatedLoudness(blocks.subspan(kMomentarySteps - 1));
}

double Bs1770Meter::window(unsigned ms) const {
  if (ms == 0 || ms > kMaxWindowMs) throw std::out_of_range("window length out of range");
  const std::int64_t frames = static_cast<std::int64_t>(rate_) * ms / 1000;
  return lufsOf(energySum(position_ - frames, position_) / static_cast<double>(frames));
}

double Bs1770Meter::range() const {
  const std::span<const float> values = shortTermHistory();
  if (values.size() < kShortTermSteps) return 0.0;
  return loudnessRange(values.subspan(kShortTermSteps - 1));
}

RangeEdges Bs1770Meter::rangeEdges() const {
  const std::span<const float> values = shortTermHistory();
  if (values.size() < kShortTermSteps) return {};
  return loudnessRangeEdges(values.subspan(kShortTermSteps - 1));
}

double Bs1770Meter::maxMomentary() const { return maxMomentary_; }
double Bs1770Meter::maxShortTerm() const { return maxShortTerm_; }

std::size_t Bs1770Meter::memoryBytes() const {
  return sizeof *this + ring_.capacity() * sizeof(float) +
         (momentary_.capacity() + shortTerm_.capacity()) * sizeof(float) + energy_.memoryBytes();
}

}  // namespace meter
