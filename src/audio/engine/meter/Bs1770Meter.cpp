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

#if defined(__x86_64__) || defined(__i386__)
// sumOf with the same eight running sums in two vectors of four (sums 0-3 and 4-7), added in
// the same order at the end, so to the last bit the same; a step's energies go in a quarter
// of the conversions and additions.
[[gnu::target("avx2")]] double sumOfAvx2(const float* values, std::size_t count) {
  typedef double Quad __attribute__((vector_size(32), aligned(32)));
  typedef double Pair __attribute__((vector_size(16), aligned(16)));
  typedef float FloatQuad __attribute__((vector_size(16), aligned(16)));
  Quad low = {};
  Quad high = {};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    FloatQuad first;
    FloatQuad second;
    std::memcpy(&first, values + i, sizeof first);
    std::memcpy(&second, values + i + 4, sizeof second);
    low += __builtin_convertvector(first, Quad);
    high += __builtin_convertvector(second, Quad);
  }
  double tail = 0.0;
  for (; i < count; ++i) tail += values[i];
  const Quad halves = low + high;  // the pairs of sumOf's lanes 0 + 2 and 1 + 3, side by side
  Pair front;
  Pair back;
  std::memcpy(&front, &halves, sizeof front);
  std::memcpy(&back, reinterpret_cast<const char*>(&halves) + sizeof front, sizeof back);
  const Pair sum = front + back;
  return (sum[0] + sum[1]) + tail;
}
#endif

// The energy of the count steps ending with lastStep, stepSum(s) giving step s's; steps
// before the first count as silence. One order of additions, wherever a window is summed.
template <typename StepSum>
double windowSum(std::int64_t lastStep, int count, StepSum stepSum) {
  double sum = 0.0;
  for (std::int64_t s = std::max<std::int64_t>(0, lastStep - count + 1); s <= lastStep; ++s) {
    sum += stepSum(s);
  }
  return sum;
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
  reserveHistory(static_cast<std::size_t>(
      (position_ + static_cast<std::int64_t>(frameCount)) / step_ - firstStep_));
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
  const double sum = ringSum(step * step_, (step + 1) * step_);
  stepSums_[static_cast<std::size_t>(step) % kStepSums] = sum;
  if (step - firstStep_ < static_cast<std::int64_t>(kLeadingSteps)) {
    leadingSums_[static_cast<std::size_t>(step - firstStep_)] = sum;
  }
  pushStep(recentStepsSum(step, kMomentarySteps), recentStepsSum(step, kShortTermSteps));
}

// The energy sums of a momentary and a short-term window.
void Bs1770Meter::pushStep(double momentarySum, double shortTermSum) {
  const double momentary = momentarySum / static_cast<double>(kMomentarySteps * step_);
  const double shortTerm = shortTermSum / static_cast<double>(kShortTermSteps * step_);
  pushLevels(static_cast<float>(lufsOf(momentary)), static_cast<float>(lufsOf(shortTerm)));
}

void Bs1770Meter::pushLevels(float momentary, float shortTerm) {
  momentary_.push_back(momentary);
  shortTerm_.push_back(shortTerm);
  maxMomentary_ = std::max(maxMomentary_, static_cast<double>(momentary));
  maxShortTerm_ = std::max(maxShortTerm_, static_cast<double>(shortTerm));
}

// A later part's steps before its start count as silence too, until append() mends them.
double Bs1770Meter::recentStepsSum(std::int64_t lastStep, int count) const {
  return windowSum(lastStep, count, [this](std::int64_t s) {
    return stepSums_[static_cast<std::size_t>(s) % kStepSums];
  });
}

void Bs1770Meter::startAt(std::int64_t frame) {
  if (position_ != 0 || firstStep_ != 0 || frame < 0 || frame % step_ != 0) {
    throw std::logic_error("a meter starts at a step, before any frame");
  }
  position_ = frame;
  firstStep_ = frame / step_;
}

void Bs1770Meter::warmUp(const float* interleaved, std::size_t frameCount) {
  std::vector<float> discarded(std::min<std::size_t>(frameCount, ring_.size()));
  while (frameCount > 0) {
    const std::size_t count = std::min(frameCount, discarded.size());
    energy_.process(interleaved, count, discarded.data());
    interleaved += count * channels_;
    frameCount -= count;
  }
}

void Bs1770Meter::append(Bs1770Meter&& later) {
  if (later.rate_ != rate_ || later.channels_ != channels_ ||
      later.how_.instructions != how_.instructions || later.how_.layout != how_.layout ||
      position_ % step_ != 0 || later.firstStep_ != position_ / step_) {
    throw std::invalid_argument("the later part does not continue this meter");
  }
  const std::int64_t start = position_ / step_;
  const std::size_t laterSteps = later.momentary_.size();
  reserveHistory(momentary_.size() + laterSteps);

  // The later part's first windows reach back into this part: summed again, in the order
  // completeStep sums, from this part's last step sums and the later part's first ones.
  const auto stepSum = [&](std::int64_t s) {
    return s < start ? stepSums_[static_cast<std::size_t>(s) % kStepSums]
                     : later.leadingSums_[static_cast<std::size_t>(s - start)];
  };
  const std::size_t mended = std::min(laterSteps, kLeadingSteps);
  for (std::size_t i = 0; i < mended; ++i) {
    const std::int64_t step = start + static_cast<std::int64_t>(i);
    pushStep(windowSum(step, kMomentarySteps, stepSum), windowSum(step, kShortTermSteps, stepSum));
  }
  for (std::size_t i = mended; i < laterSteps; ++i) {
    pushLevels(later.momentary_[i], later.shortTerm_[i]);
  }

  // This part's frames and steps still within reach of the later part's end go into its
  // ring and step sums, which become this meter's; so do its filters and its position.
  const std::int64_t startFrame = start * step_;
  for (std::int64_t f = std::max<std::int64_t>(0, later.position_ - ringFrames_); f < startFrame;
       ++f) {
    const std::size_t at = static_cast<std::size_t>(f % ringFrames_);
    later.ring_[at] = ring_[at];
  }
  const std::int64_t laterLastStep = later.position_ / step_ - 1;
  for (std::int64_t s =
           std::max<std::int64_t>(0, laterLastStep - static_cast<std::int64_t>(kStepSums) + 1);
       s < start; ++s) {
    later.stepSums_[static_cast<std::size_t>(s) % kStepSums] =
        stepSums_[static_cast<std::size_t>(s) % kStepSums];
  }
  ring_.swap(later.ring_);
  stepSums_ = later.stepSums_;
  energy_ = std::move(later.energy_);
  position_ = later.position_;
}

double Bs1770Meter::ringSum(std::int64_t from, std::int64_t to) const {
  const float* values = ring_.data() + from % ringFrames_;
  const auto count = static_cast<std::size_t>(to - from);
#if defined(__x86_64__) || defined(__i386__)
  if (how_.instructions != InstructionSet::Portable) return sumOfAvx2(values, count);
#endif
  return sumOf(values, count);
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

Histogram Bs1770Meter::blockHistogram() const {
  const std::span<const float> blocks = momentaryHistory();
  if (blocks.size() < kMomentarySteps) return {};
  return histogramOf(blocks.subspan(kMomentarySteps - 1));
}

Histogram Bs1770Meter::shortTermHistogram() const {
  const std::span<const float> values = shortTermHistory();
  if (values.size() < kShortTermSteps) return {};
  return histogramOf(values.subspan(kShortTermSteps - 1));
}

double Bs1770Meter::maxMomentary() const { return maxMomentary_; }
double Bs1770Meter::maxShortTerm() const { return maxShortTerm_; }

std::size_t Bs1770Meter::memoryBytes() const {
  return sizeof *this + ring_.capacity() * sizeof(float) +
         (momentary_.capacity() + shortTerm_.capacity()) * sizeof(float) + energy_.memoryBytes();
}

}  // namespace meter
