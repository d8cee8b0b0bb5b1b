/*
 * Builds a fresh feed from a measurement's current values at each call. liveFeed fills in the
 * curves and their step first, because the axis length is worked out from them, and then adds the
 * single values. The axis either widens through fixed lengths or, given a span, holds that length
 * until the history outgrows it.
 */
#include "ui/live/LiveFeed.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/LoudnessFormat.h"
#include "audio/measure/SilenceFloor.h"

namespace live {

double axisSeconds(double measuredSeconds) {
  // 90 s gives 120; past the last entry whole days take over, so 100000 s gives 172800.
  constexpr std::array<double, 13> kLengths = {30,   60,   120,   300,   600,   900,  1800,
                                               3600, 7200, 10800, 21600, 43200, 86400};
  for (const double length : kLengths) {
    if (measuredSeconds <= length) return length;
  }
  return std::ceil(measuredSeconds / 86400.0) * 86400.0;
}

double axisSeconds(double measuredSeconds, double spanSeconds) {
  // Zero, negative and NaN spans all fall back to the fixed lengths. With a span of 60, 20 s
  // measured gives 60 and 75 s gives 75.
  if (!(spanSeconds > 0.0)) return axisSeconds(measuredSeconds);
  return std::max(measuredSeconds, spanSeconds);
}

double historySeconds(const history::HistoryFeed& feed) {
  // The longer curve decides, so the axis holds both when their lengths differ.
  return static_cast<double>(std::max(feed.momentary.size(), feed.shortTerm.size())) *
         feed.stepSeconds;
}

std::shared_ptr<history::HistoryFeed> liveFeed(const measure::LiveMeasurement& live,
                                               const std::string& name, double spanSeconds) {
  using loudness::Quantity;
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = name;
  const measure::Measurement& values = live.values();
  auto kept = values.history();
  // Without a history the feed goes back early with only its name and reason set.
  if (!kept) {
    feed->reason = "Nothing is being measured.";
    return feed;
  }
  feed->stepSeconds = kept->stepSeconds;
  feed->momentary = std::move(kept->momentary);
  feed->shortTerm = std::move(kept->shortTerm);
  measure::silenceBelowFloor(feed->momentary);
  measure::silenceBelowFloor(feed->shortTerm);
  feed->measuredSeconds = live.measuredSeconds();
  // Uses the length of the curves held, not measuredSeconds, so that the axis fits what is drawn.
  feed->lengthSeconds = axisSeconds(historySeconds(*feed), spanSeconds);
  if (!feed->hasCurves()) feed->reason = "Waiting for the first 100 ms of sound.";
  feed->integrated = values.level(Quantity::Integrated);
  // The peaks and the range pass through shownValue, while the integrated level is stored as it
  // comes. A value that is absent leaves its field at the default.
  if (const auto peak = values.level(Quantity::TruePeak)) {
    feed->truePeakDb = loudness::shownValue(Quantity::TruePeak, *peak);
  }
  if (const auto peak = values.level(Quantity::SamplePeak)) {
    feed->samplePeakDb = loudness::shownValue(Quantity::SamplePeak, *peak);
  }
  if (const auto range = values.level(Quantity::Range)) {
    feed->loudnessRangeLu = loudness::shownValue(Quantity::Range, *range);
  }
  feed->maxMomentary = values.maxMomentary();
  feed->maxShortTerm = values.maxShortTerm();
  if (const auto band = values.rangeBand()) {
    feed->range = history::LevelBand{band->low, band->high};
  }
  return feed;
}

}  // namespace live
