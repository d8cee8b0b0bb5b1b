// How long the short-term loudness spends at each level: a histogram of 1 LU bins over a span
// of the history. Plain numbers, no Qt. UI thread.
#pragma once

#include <cstddef>
#include <vector>

#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryFeed.h"

namespace history {

struct LoudnessDistribution {
  double lowestBin = 0.0;           // LUFS, the lower edge of counts[0]
  double binLu = 1.0;               // each bin's height, LU
  std::vector<std::size_t> counts;  // steps per bin, upward from lowestBin
  std::size_t largest = 0;          // the largest count
  std::size_t total = 0;            // the steps counted
};

// The short-term levels of feed whose entries fall in span (drawn at (i + 1) steps, as the
// curve is) and inside levels, in bins of binLu whose edges lie at zero + k * binLu (LUFS: the
// scale's 0 mark, so that the bins line up with its labels). Silence (-inf) and levels
// outside the axis are left out. Bin k holds the levels from its lower edge up to, but not
// including, the next.
LoudnessDistribution shortTermDistribution(const HistoryFeed& feed, TimeSpan span,
                                           LevelRange levels, double zero, double binLu = 1.0);

}  // namespace history
