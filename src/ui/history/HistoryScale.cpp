#include "ui/history/HistoryScale.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace history {

namespace {

constexpr double kAbsoluteGate = -70.0;  // LUFS: nothing quieter counts toward the loudness
constexpr double kMinimumSpan = 20.0;    // LU
constexpr double kMargin = 1.0;          // LU kept free above and below the data
constexpr double kRounding = 5.0;        // LU

struct Extent {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void include(double level) {
    if (!std::isfinite(level)) return;
    low = std::min(low, level);
    high = std::max(high, level);
  }
  void includeHigh(double level) {
    if (std::isfinite(level)) high = std::max(high, level);
  }
};

}  // namespace

LevelRange fitLevelRange(const HistoryFeed& feed, double targetLufs) {
  return fitLevelRange(feed, targetLufs, {});
}

LevelRange fitLevelRange(const HistoryFeed& feed, double targetLufs,
                         const std::vector<double>& alsoShown) {
  Extent extent;
  extent.include(targetLufs);
  for (double level : alsoShown) extent.include(level);
  for (float level : feed.shortTerm) extent.include(level);
  if (feed.integrated) extent.include(*feed.integrated);
  if (feed.range) {
    extent.include(feed.range->low);
    extent.include(feed.range->high);
  }
  // Momentary levels dip far below the programme in every pause: only their top counts.
  for (float level : feed.momentary) extent.includeHigh(level);
  if (feed.maxMomentary) extent.includeHigh(*feed.maxMomentary);
  if (feed.maxShortTerm) extent.includeHigh(*feed.maxShortTerm);
  if (!std::isfinite(extent.low)) extent.include(-23.0);  // a target that is not a number

  LevelRange range;
  range.top = std::ceil((extent.high + kMargin) / kRounding) * kRounding;
  range.bottom = std::floor((extent.low - kMargin) / kRounding) * kRounding;
  const double lowestBottom =
      std::min(kAbsoluteGate, std::floor((targetLufs - kMargin) / kRounding) * kRounding);
  range.bottom = std::max(range.bottom, lowestBottom);
  if (range.top - range.bottom < kMinimumSpan) range.bottom = range.top - kMinimumSpan;
  return range;
}

LevelRange withTruePeaks(LevelRange levels, const std::vector<float>& truePeakDb,
                         double ceilingDb) {
  Extent extent;
  extent.includeHigh(ceilingDb);
  for (float peak : truePeakDb) extent.includeHigh(peak);
  if (!std::isfinite(extent.high)) return levels;
  levels.top = std::max(levels.top, std::ceil((extent.high + kMargin) / kRounding) * kRounding);
  return levels;
}

PlotMapping::PlotMapping(int left, int top, int width, int height, double lengthSeconds,
                         LevelRange levels, double startSeconds)
    : left_(left),
      top_(top),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      lengthSeconds_(std::isfinite(lengthSeconds) ? std::max(lengthSeconds, 0.0) : 0.0),
      startSeconds_(std::isfinite(startSeconds) ? startSeconds : 0.0),
      levels_(levels),
      pixelsPerSecond_(lengthSeconds_ > 0.0 ? width_ / lengthSeconds_ : 0.0),
      rowsPerLu_((height_ - 1) / std::max(levels.top - levels.bottom, 1e-9)) {}

double PlotMapping::timeAtX(double x) const {
  if (lengthSeconds_ <= 0.0) return startSeconds_;
  return startSeconds_ + std::clamp((x - left_) / width_ * lengthSeconds_, 0.0, lengthSeconds_);
}

double timeTickStep(double lengthSeconds, int plotWidth, int minSpacing) {
  if (!(lengthSeconds > 0.0) || plotWidth <= 0) return 0.0;
  const double pixelsPerSecond = plotWidth / lengthSeconds;
  constexpr double kMinute = 60.0;
  constexpr double kHour = 3600.0;
  double step = 0.0;
  for (double candidate : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, kMinute, 2 * kMinute, 5 * kMinute,
                           10 * kMinute, 15 * kMinute, 30 * kMinute, kHour, 2 * kHour, 3 * kHour,
                           6 * kHour, 12 * kHour, 24 * kHour}) {
    step = candidate;
    if (candidate * pixelsPerSecond >= minSpacing) break;
  }
  return step;
}

double levelTickStep(LevelRange levels, int plotHeight, int minSpacing) {
  const double pixelsPerLu = plotHeight / std::max(levels.top - levels.bottom, 1.0);
  double step = 0.0;
  for (double candidate : {1.0, 2.0, 5.0, 10.0, 20.0}) {
    step = candidate;
    if (candidate * pixelsPerLu >= minSpacing) break;
  }
  return step;
}

std::vector<double> levelTicks(LevelRange levels, double step, double zero) {
  std::vector<double> ticks;
  if (!(step > 0.0) || !std::isfinite(zero)) return ticks;
  // Counted in whole steps from zero, so that rounding never lets a tick drift off its mark.
  const double first = std::ceil((levels.bottom - zero) / step - 1e-9);
  const double last = std::floor((levels.top - zero) / step + 1e-9);
  for (double k = first; k <= last; ++k) ticks.push_back(zero + k * step);
  return ticks;
}

std::string levelTickLabel(double level, double zero, bool relative) {
  const long value = std::lround(level - zero);
  if (relative && value > 0) return "+" + std::to_string(value);
  return std::to_string(value);
}

}  // namespace history
