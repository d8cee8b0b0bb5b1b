// The history graph's two axes as plain numbers: which levels the level axis spans, where a
// time and a level land in the plot, and how far apart the ticks lie. Qt-free; positions are
// logical pixels (the widget scales them by its device pixel ratio when it draws).
#pragma once

#include <string>
#include <vector>

#include "ui/history/HistoryFeed.h"

namespace history {

// The level axis' extent, LUFS; bottom < top, both multiples of 5.
struct LevelRange {
  double bottom = -40.0;
  double top = 0.0;
};

// The level axis for feed and the target level (LUFS): from at least 1 LU below the lowest of
// the finite short-term levels, the band's low edge, the integrated level and the target, to
// at least 1 LU above the highest of those, the maxima and the momentary levels, rounded out
// to multiples of 5 and at least 20 LU tall (grown downward). Quiet passages below -70 LUFS
// (the absolute gate) are clipped to the axis' bottom; the target always fits.
LevelRange fitLevelRange(const HistoryFeed& feed, double targetLufs);
// The same, with more levels that must fit as the target does (a tolerance band's edges, a
// peak ceiling; LUFS or dB); those that are not finite are left out.
LevelRange fitLevelRange(const HistoryFeed& feed, double targetLufs,
                         const std::vector<double>& alsoShown);

// levels raised, when needed, so that the true-peak curve (the highest finite peak, dBTP on the
// same decibel axis) and its ceiling fit below the top with the same margin and rounding.
LevelRange withTruePeaks(LevelRange levels, const std::vector<float>& truePeakDb, double ceilingDb);

// Where times and levels lie in the plot, a rectangle in logical pixels, which shows
// lengthSeconds of the history from startSeconds on.
class PlotMapping {
 public:
  PlotMapping(int left, int top, int width, int height, double lengthSeconds, LevelRange levels,
              double startSeconds = 0.0);

  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }
  double lengthSeconds() const { return lengthSeconds_; }  // the span shown
  double startSeconds() const { return startSeconds_; }
  double endSeconds() const { return startSeconds_ + lengthSeconds_; }
  LevelRange levels() const { return levels_; }

  // The x (continuous) of a time, seconds: the start at the plot's left edge, the end at its
  // right edge; the left edge for every time when the length is 0.
  double xOfTime(double seconds) const {
    return left_ + (seconds - startSeconds_) * pixelsPerSecond_;
  }
  // The time at x, clamped to the start .. the end, seconds.
  double timeAtX(double x) const;
  // The pixel row of a level, LUFS: the axis' top on the plot's first row, its bottom on the
  // last, rounded to the nearest row; levels beyond either end (infinities included) on that
  // end's row, NaN on the last. Inline: the curves ask it once per history entry.
  int rowOfLevel(double lufs) const {
    const double rows = (levels_.top - lufs) * rowsPerLu_;
    if (!(rows > 0.0)) return rows <= 0.0 ? top_ : top_ + height_ - 1;  // NaN: the last row
    if (rows >= height_ - 1) return top_ + height_ - 1;
    return top_ + static_cast<int>(rows + 0.5);
  }

 private:
  int left_;
  int top_;
  int width_;
  int height_;
  double lengthSeconds_;
  double startSeconds_;
  LevelRange levels_;
  double pixelsPerSecond_;  // 0 when the length is 0
  double rowsPerLu_;
};

// Seconds between time ticks: the smallest of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min,
// 1, 2, 3, 6, 12, 24 h that puts at least minSpacing pixels between ticks on a plot
// plotWidth pixels wide; 0 when the length or the width is not positive.
double timeTickStep(double lengthSeconds, int plotWidth, int minSpacing);

// LU between level ticks: the smallest of 1, 2, 5, 10, 20 that puts at least minSpacing
// pixels between ticks on a plot plotHeight pixels tall.
double levelTickStep(LevelRange levels, int plotHeight, int minSpacing);

// The levels (LUFS) of the level axis' ticks, step LU apart from bottom to top, on the
// multiples of step counted from zero: 0 LUFS for a scale in LUFS, the target for one in LU
// relative to it.
std::vector<double> levelTicks(LevelRange levels, double step, double zero);

// A tick's label: the level less zero, rounded to a whole LU ("-23"); on a relative scale
// (zero the target) a level above it carries its sign ("+3"), and the target itself is "0".
std::string levelTickLabel(double level, double zero, bool relative);

}  // namespace history
