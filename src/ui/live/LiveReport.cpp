/*
 * Copies one feed's figures into the report's structure and puts report::kUnknown wherever the
 * feed has no value.
 */
#include "ui/live/LiveReport.h"

#include <vector>

namespace live {

namespace {

double widened(const std::optional<float>& value) {
  return value ? static_cast<double>(*value) : report::kUnknown;
}

// The newest entry stands for the current level. The empty case must be handled first, because
// back() on an empty vector is undefined.
double last(const std::vector<float>& levels) {
  return levels.empty() ? report::kUnknown : static_cast<double>(levels.back());
}

}  // namespace

report::FileReport liveReportFacts(const history::HistoryFeed& feed, const std::string& source,
                                   unsigned rateHz, unsigned channels) {
  report::FileReport facts;
  facts.fileName = source + " (live)";
  // Seconds measured, not the length of the graph's axis: setFeed in LiveWindow.cpp may change
  // lengthSeconds to fit the chosen span, and that must not reach the report.
  facts.durationSeconds = feed.measuredSeconds.value_or(report::kUnknown);
  facts.format.codec = "live capture";
  facts.format.sampleRate = rateHz;
  facts.format.channels = channels;
  report::Values& values = facts.values;
  values.integratedLufs = widened(feed.integrated);
  values.shortTermLufs = last(feed.shortTerm);
  values.momentaryLufs = last(feed.momentary);
  values.loudnessRangeLu = widened(feed.loudnessRangeLu);
  values.samplePeakDbfs = widened(feed.samplePeakDb);
  values.truePeakDbtp = widened(feed.truePeakDb);
  values.maxMomentaryLufs = widened(feed.maxMomentary);
  values.maxShortTermLufs = widened(feed.maxShortTerm);
  // Peak-to-loudness ratio, as for a file: true peak minus integrated.
  values.plrDb = values.truePeakDbtp - values.integratedLufs;
  return facts;
}

}  // namespace live
