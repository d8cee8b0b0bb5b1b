#include "LoudnessHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace meter {

namespace {

struct Sum {
  double energy = 0.0;
  std::uint64_t count = 0;
};

double meanLoudness(const HistogramBin& bin) {
  return lufsOf(bin.energy / static_cast<double>(bin.count));
}

// Whether a bin passes a gate: a bin wholly above it does; the one that holds the gate is
// judged by its values' mean, as no single value is kept.
bool passes(const HistogramBin& bin, double gateLufs) {
  const double lowerEdge = static_cast<double>(bin.index) / kBinsPerLu;
  if (lowerEdge >= gateLufs) return true;
  if (lowerEdge + 1.0 / kBinsPerLu <= gateLufs) return false;
  return meanLoudness(bin) >= gateLufs;
}

Sum sumAbove(std::span<const HistogramBin> bins, double gateLufs) {
  Sum sum;
  for (const HistogramBin& bin : bins) {
    if (!passes(bin, gateLufs)) continue;
    sum.energy += bin.energy;
    sum.count += bin.count;
  }
  return sum;
}

double loudnessOf(const Sum& sum) {
  if (sum.count == 0) return -std::numeric_limits<double>::infinity();
  return lufsOf(sum.energy / static_cast<double>(sum.count));
}

}  // namespace

Histogram histogramOf(std::span<const float> lufs) {
  struct Value {
    std::int32_t index;
    double energy;
  };
  std::vector<Value> values;
  for (const float value : lufs) {
    if (!(value >= kAbsoluteGateLufs)) continue;  // silence (negative infinity) included
    values.push_back(
        {static_cast<std::int32_t>(std::floor(double{value} * kBinsPerLu)), energyOf(value)});
  }
  // Stable, so the values of one bin are summed in the order they came.
  std::stable_sort(values.begin(), values.end(),
                   [](const Value& a, const Value& b) { return a.index < b.index; });
  Histogram bins;
  for (const Value& value : values) {
    if (bins.empty() || bins.back().index != value.index) bins.push_back({value.index, 0, 0.0});
    ++bins.back().count;
    bins.back().energy += value.energy;
  }
  return bins;
}

bool isWellFormed(std::span<const HistogramBin> bins) {
  for (std::size_t i = 0; i < bins.size(); ++i) {
    if (bins[i].count == 0 || !(bins[i].energy > 0.0) || !std::isfinite(bins[i].energy)) {
      return false;
    }
    if (i > 0 && bins[i - 1].index >= bins[i].index) return false;
  }
  return true;
}

double gatedLoudness(std::span<const HistogramBin> blocks) {
  const double absolute = loudnessOf(sumAbove(blocks, kAbsoluteGateLufs));
  if (!std::isfinite(absolute)) return absolute;
  const double relativeGate = std::max(kAbsoluteGateLufs, absolute + kIntegratedRelativeGateLu);
  return loudnessOf(sumAbove(blocks, relativeGate));
}

RangeEdges loudnessRangeEdges(std::span<const HistogramBin> shortTerm) {
  const double absolute = loudnessOf(sumAbove(shortTerm, kAbsoluteGateLufs));
  if (!std::isfinite(absolute)) return {};
  const double gate = std::max(kAbsoluteGateLufs, absolute + kRangeRelativeGateLu);
  std::vector<HistogramBin> kept;
  std::uint64_t count = 0;
  for (const HistogramBin& bin : shortTerm) {
    if (!passes(bin, gate)) continue;
    kept.push_back(bin);
    count += bin.count;
  }
  if (count == 0) return {};
  // The value at sorted index floor((n - 1) * p + 0.5), as loudnessRange reads it: the mean
  // loudness of the bin that holds it.
  const auto percentile = [&kept, count](double p) {
    const auto index = static_cast<std::uint64_t>(static_cast<double>(count - 1) * p + 0.5);
    std::uint64_t before = 0;
    for (const HistogramBin& bin : kept) {
      if (index < before + bin.count) return meanLoudness(bin);
      before += bin.count;
    }
    return meanLoudness(kept.back());
  };
  return {percentile(kRangeLowPercentile), percentile(kRangeHighPercentile)};
}

}  // namespace meter
