/*
 * Sorts the short-term levels within a time span and a level range into bins of equal height,
 * keeping the total and the fullest bin's count up to date in the same pass.
 */
#include "ui/history/LoudnessDistribution.h"

#include <algorithm>
#include <cmath>

namespace history {

LoudnessDistribution shortTermDistribution(const HistoryFeed& feed, TimeSpan span,
                                           LevelRange levels, double zero, double binLu) {
  LoudnessDistribution distribution;
  distribution.binLu = binLu;
  // Written as negations so that NaN fails too; the result then has no bins at all.
  if (!(binLu > 0.0) || !(feed.stepSeconds > 0.0) || !(levels.top > levels.bottom)) {
    return distribution;
  }
  // Both ends are rounded outward to whole bins counted from zero: with zero -23, bins of 1 and
  // levels -41.5 to -5, firstBin is -19, lowestBin -42, and 18 + 19 = 37 bins reach up to -5.
  const double firstBin = std::floor((levels.bottom - zero) / binLu);
  distribution.lowestBin = zero + firstBin * binLu;
  const auto bins = static_cast<std::size_t>(std::ceil((levels.top - zero) / binLu) - firstBin);
  distribution.counts.assign(std::max<std::size_t>(bins, 1), 0);
  const double step = feed.stepSeconds;
  // Entry i stands at (i + 1) steps, so from = 2 s with steps of 0.5 s starts at i = 3. The loop
  // still checks both ends of the span.
  const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(span.from / step) - 1.0));
  for (std::size_t i = first; i < feed.shortTerm.size(); ++i) {
    const double seconds = static_cast<double>(i + 1) * step;
    if (seconds > span.to) break;
    if (seconds < span.from) continue;
    const double level = feed.shortTerm[i];
    if (!(level >= levels.bottom) || level > levels.top) continue;  // silence, NaN, off the axis
    // A level exactly at levels.top can fall one past the end (above, -5 gives 37 of 37 bins); the
    // clamp puts it in the last bin.
    const auto bin = static_cast<std::size_t>(
        std::clamp(std::floor((level - distribution.lowestBin) / binLu), 0.0,
                   static_cast<double>(distribution.counts.size() - 1)));
    distribution.largest = std::max(distribution.largest, ++distribution.counts[bin]);
    ++distribution.total;
  }
  return distribution;
}

}  // namespace history
