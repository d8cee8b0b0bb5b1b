// The gated results of BS.1770-4 and EBU Tech 3342, worked out from the loudness of the
// blocks a meter kept.
#pragma once

#include <span>

namespace meter {

// The gates of BS.1770-4 (integrated loudness) and EBU Tech 3342 (loudness range), and the
// range's percentiles: here, for every unit that gates (this one and LoudnessHistogram).
inline constexpr double kAbsoluteGateLufs = -70.0;
inline constexpr double kIntegratedRelativeGateLu = -10.0;
inline constexpr double kRangeRelativeGateLu = -20.0;
inline constexpr double kRangeLowPercentile = 0.10;
inline constexpr double kRangeHighPercentile = 0.95;

// Loudness of an energy (mean square of the channel-weighted K-weighted signal), in LUFS;
// negative infinity for zero.
double lufsOf(double energy);
// The energy whose loudness is lufs.
double energyOf(double lufs);

// Integrated loudness in LUFS: the mean energy of the 400 ms blocks above -70 LUFS and
// above the mean of those minus 10 LU. blockLufs: each block's loudness in LUFS (negative
// infinity for silence). Negative infinity when no block passes.
double gatedLoudness(std::span<const float> blockLufs);

// Loudness range in LU (EBU Tech 3342, 2016): of the short-term values above -70 LUFS and
// above the mean of those minus 20 LU, the 95th percentile minus the 10th. shortTermLufs:
// the short-term loudness every 100 ms from the first whole 3 s window on. The p-th
// percentile of n sorted values is the value at index floor((n - 1) * p + 0.5), as the
// reference meter (libebur128) reads it. 0 when no value passes.
double loudnessRange(std::span<const float> shortTermLufs);

// The two levels the range lies between, LUFS: the 10th and 95th percentiles of the gated
// short-term values, as loudnessRange reads them. Both 0 when no value passes.
struct RangeEdges {
  double low = 0.0;
  double high = 0.0;
};
RangeEdges loudnessRangeEdges(std::span<const float> shortTermLufs);

}  // namespace meter
