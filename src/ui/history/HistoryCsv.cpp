#include "ui/history/HistoryCsv.h"

#include "audio/measure/TimelineCsv.h"

namespace history {

std::string historyCsv(const HistoryFeed& feed) {
  return measure::timelineCsv(feed.stepSeconds, feed.momentary, feed.shortTerm);
}

}  // namespace history
