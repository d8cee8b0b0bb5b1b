/*
 * Turns lists of block loudness into one gated figure or a pair of percentile edges. Both paths
 * average in the energy domain through meanAbove, once at the absolute gate and then at a gate set
 * relative to that first mean. The integrated path averages again, while the range path keeps the
 * passing values and picks percentiles from them. Nothing is stored between calls.
 */
#include "LoudnessGating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace meter {

namespace {

// BS.1770-4's offset between the energy in dB and LUFS.
constexpr double kOffsetLu = 0.691;

// The mean energy of the values at or above the absolute gate, as loudness (LUFS), and how
// many there were.
struct AboveGate {
  double lufs = -std::numeric_limits<double>::infinity();
  std::size_t count = 0;
};

AboveGate meanAbove(std::span<const float> values, double gateLufs) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const float value : values) {
    if (value < gateLufs) continue;  // silence (negative infinity) included
    sum += energyOf(value);
    ++count;
  }
  // Avoids 0 / 0; the defaults give negative infinity and a count of 0, which callers test.
  if (count == 0) return {};
  return {lufsOf(sum / static_cast<double>(count)), count};
}

}  // namespace

double lufsOf(double energy) { return 10.0 * std::log10(energy) - kOffsetLu; }

double energyOf(double lufs) { return std::exp((lufs + kOffsetLu) * (std::numbers::ln10 / 10.0)); }

double gatedLoudness(std::span<const float> blockLufs) {
  const AboveGate absolute = meanAbove(blockLufs, kAbsoluteGateLufs);
  if (absolute.count == 0) return -std::numeric_limits<double>::infinity();
  // The relative gate never drops below the absolute one: a first mean of -65 would give -75, so
  // -70 is used.
  const double relativeGate =
      std::max(kAbsoluteGateLufs, absolute.lufs + kIntegratedRelativeGateLu);
  return meanAbove(blockLufs, relativeGate).lufs;
}

double loudnessRange(std::span<const float> shortTermLufs) {
  const RangeEdges edges = loudnessRangeEdges(shortTermLufs);
  return edges.high - edges.low;
}

RangeEdges loudnessRangeEdges(std::span<const float> shortTermLufs) {
  const AboveGate absolute = meanAbove(shortTermLufs, kAbsoluteGateLufs);
  if (absolute.count == 0) return {};
  const double gate = std::max(kAbsoluteGateLufs, absolute.lufs + kRangeRelativeGateLu);
  std::vector<float> kept;
  kept.reserve(absolute.count);
  for (const float value : shortTermLufs) {
    if (value >= gate) kept.push_back(value);
  }
  if (kept.empty()) return {};
  const auto percentile = [&kept](double p) {
    // For 10 values, 0.95 gives 9.05, so index 9, and 0.10 gives 1.4, so index 1.
    const auto index = static_cast<std::ptrdiff_t>(static_cast<double>(kept.size() - 1) * p + 0.5);
    // Reorders kept, which is harmless to the second call because selection doesn't depend on the
    // starting order.
    std::nth_element(kept.begin(), kept.begin() + index, kept.end());
    return static_cast<double>(kept[static_cast<std::size_t>(index)]);
  };
  const double high = percentile(kRangeHighPercentile);
  const double low = percentile(kRangeLowPercentile);
  return {low, high};
}

}  // namespace meter
