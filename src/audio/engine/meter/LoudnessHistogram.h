// The loudness values a meter gated (its 400 ms blocks, or its short-term values) kept in a
// compact form that adds up: how many values fell in each bin of 0.01 LU at or above the
// absolute gate (-70 LUFS), and their summed energy. The histograms of several files added
// together gate as one programme of all their values (an album), at a cost that does not grow
// with the files' length: at most one bin per 0.01 LU of the values' spread.
//
// Exactness: the sums of energy are exact, so a mean over whole bins is the mean of the values;
// only the bin that holds a relative gate is taken whole or not at all (by its mean), and a
// percentile reads its bin's mean loudness. The results lie within one bin (0.01 LU) of gating
// the values themselves, and far closer for the integrated loudness.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "LoudnessGating.h"

namespace meter {

// Bins per LU: bin i holds the values in [i / kBinsPerLu, (i + 1) / kBinsPerLu) LUFS.
inline constexpr int kBinsPerLu = 100;

struct HistogramBin {
  std::int32_t index = 0;  // the bin's lower edge, LUFS * kBinsPerLu rounded down
  std::uint32_t count = 0;
  double energy = 0.0;  // the values' energies summed (see energyOf)
};

// Bins sorted by index, one per index, none empty.
using Histogram = std::vector<HistogramBin>;

// The histogram of the values at or above -70 LUFS, LUFS each (negative infinity for
// silence). Throws std::bad_alloc.
Histogram histogramOf(std::span<const float> lufs);

// True when bins are sorted by index, each index once, none empty.
bool isWellFormed(std::span<const HistogramBin> bins);

// gatedLoudness (LUFS) over the values a histogram of 400 ms blocks holds; negative infinity
// when it is empty.
double gatedLoudness(std::span<const HistogramBin> blocks);

// loudnessRangeEdges (LUFS) over the values a histogram of short-term loudness holds; both 0
// when nothing passes the gates.
RangeEdges loudnessRangeEdges(std::span<const HistogramBin> shortTerm);

}  // namespace meter
