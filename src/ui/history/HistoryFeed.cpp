#include "ui/history/HistoryFeed.h"

#include <cmath>

namespace history {

std::optional<double> HistoryFeed::peakToLoudness() const {
  if (!truePeakDb || !integrated) return std::nullopt;
  if (!std::isfinite(*truePeakDb) || !std::isfinite(*integrated)) return std::nullopt;
  return static_cast<double>(*truePeakDb) - static_cast<double>(*integrated);
}

}  // namespace history
