#include "ui/history/HistoryFeed.h"

#include <cmath>
#include <limits>

namespace history {

void silenceBelowFloor(std::vector<float>& levels) {
  for (float& level : levels) {
    if (level < kSilenceFloorLufs) level = -std::numeric_limits<float>::infinity();
  }
}

std::optional<double> HistoryFeed::peakToLoudness() const {
  if (!truePeakDb || !integrated) return std::nullopt;
  if (!std::isfinite(*truePeakDb) || !std::isfinite(*integrated)) return std::nullopt;
  return static_cast<double>(*truePeakDb) - static_cast<double>(*integrated);
}

}  // namespace history
