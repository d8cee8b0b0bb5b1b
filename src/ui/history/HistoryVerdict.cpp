/*
 * Feeds a measured file to the verdict and turns the result into marks for the graph.
 * measuredValuesOf supplies what is judged, and hasMeasurement tells whether judging makes sense
 * at all. decorationsFor then takes the band and the ceiling from the specification alone, but the
 * marked stretches from the checks of the verdict, which it passes to stretchesAbove. All of these
 * are plain functions without shared state.
 */
#include "ui/history/HistoryVerdict.h"

#include <algorithm>

namespace history {

namespace {

double orUnknown(const std::optional<float>& value) {
  return value ? static_cast<double>(*value) : verdict::MeasuredValues::kUnknown;
}

// The first limit on the quantity wins; null when there is none. The pointer leads into
// specification.limits and holds only while that list is unchanged.
const verdict::Limit* limitOf(const verdict::Specification& specification,
                              verdict::Quantity quantity) {
  for (const verdict::Limit& limit : specification.limits) {
    if (limit.quantity == quantity) return &limit;
  }
  return nullptr;
}

}  // namespace

verdict::MeasuredValues measuredValuesOf(const HistoryFeed& feed) {
  verdict::MeasuredValues values;
  values.integratedLufs = orUnknown(feed.integrated);
  values.maxShortTermLufs = orUnknown(feed.maxShortTerm);
  values.maxMomentaryLufs = orUnknown(feed.maxMomentary);
  values.loudnessRangeLu = orUnknown(feed.loudnessRangeLu);
  values.truePeakDbtp = orUnknown(feed.truePeakDb);
  values.samplePeakDbfs = orUnknown(feed.samplePeakDb);
  values.durationSeconds = feed.measuredSeconds.value_or(verdict::MeasuredValues::kUnknown);
  return values;
}

// Asks whether a value is present, not what it is, so the -inf of a silent file counts as
// measured. A known duration alone does not.
bool hasMeasurement(const HistoryFeed& feed) {
  return feed.integrated || feed.truePeakDb || feed.samplePeakDb || feed.maxMomentary ||
         feed.maxShortTerm || feed.loudnessRangeLu;
}

std::vector<TimeSpan> stretchesAbove(const std::vector<float>& levels, double stepSeconds,
                                     double limitLufs) {
  std::vector<TimeSpan> stretches;
  // Compared as floats, as the verdict compares a measured value with its limit.
  const float limit = static_cast<float>(limitLufs);
  bool open = false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const bool above = levels[i] > limit;  // NaN and silence are never above
    const double start = static_cast<double>(i) * stepSeconds;
    // With 0.5 s steps, a limit of -18 and levels -20, -17, -16, -21, entry 1 opens a stretch at
    // 0.5 s, entry 2 extends it to 1.5 s and entry 3 ends the run.
    if (above && !open) stretches.push_back({start, start});
    if (above) stretches.back().to = start + stepSeconds;
    open = above;
  }
  return stretches;
}

HistoryDecorations decorationsFor(const verdict::Specification& specification,
                                  const verdict::Verdict& verdict, const HistoryFeed& feed,
                                  double targetLufs) {
  HistoryDecorations decorations;
  decorations.targetLufs = targetLufs;
  if (const verdict::Limit* integrated = limitOf(specification, verdict::Quantity::Integrated)) {
    decorations.tolerance = ToleranceBand{integrated->min, integrated->max};
  }
  const verdict::Limit* ceiling = limitOf(specification, verdict::Quantity::TruePeak);
  // A true-peak limit without a maximum gives no line to draw, so the sample-peak limit is tried
  // then too.
  if (ceiling == nullptr || !ceiling->max) {
    ceiling = limitOf(specification, verdict::Quantity::SamplePeak);
  }
  if (ceiling != nullptr) {
    decorations.ceilingDb = ceiling->max;
    decorations.ceilingIsTruePeak = ceiling->quantity == verdict::Quantity::TruePeak;
  }
  for (const verdict::Check& check : verdict.checks) {
    if (!check.max || !check.pass.has_value()) continue;  // a check not made marks nothing
    const std::vector<float>* levels =
        check.quantity == verdict::Quantity::MaxShortTerm   ? &feed.shortTerm
        : check.quantity == verdict::Quantity::MaxMomentary ? &feed.momentary
                                                            : nullptr;
    if (levels == nullptr) continue;
    for (const TimeSpan& stretch : stretchesAbove(*levels, feed.stepSeconds, *check.max)) {
      decorations.marked.push_back(stretch);
    }
  }
  // The checks append their stretches one after another, so the joined list is out of order until
  // sorted. Stretches of different checks may still overlap; they are not merged.
  std::sort(decorations.marked.begin(), decorations.marked.end(),
            [](const TimeSpan& a, const TimeSpan& b) { return a.from < b.from; });
  return decorations;
}

}  // namespace history
