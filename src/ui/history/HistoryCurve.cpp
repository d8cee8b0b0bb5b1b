#include "ui/history/HistoryCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace history {

namespace {

// The rows of the levels that fall into one device pixel column, in arrival order.
struct Column {
  long index = 0;
  int first = 0;
  int lowest = 0;  // the smallest row: the loudest level
  int highest = 0;
  int last = 0;
  bool joined = false;  // the previous column had levels, with no silence between
};

// Walks levels column by column and hands each finished column to sink(column, previousLast).
template <typename Sink>
void forEachColumn(const std::vector<float>& levels, double stepSeconds, const PlotMapping& mapping,
                   double devicePixelRatio, Sink&& sink) {
  if (!(stepSeconds > 0.0) || !(devicePixelRatio > 0.0)) return;
  const long lastColumn =
      static_cast<long>(std::ceil((mapping.left() + mapping.width()) * devicePixelRatio)) - 1;
  bool open = false;     // a column is in hand
  bool joined = false;   // ... and follows another without silence between
  int previousLast = 0;  // the last row of the column before it
  Column column;
  const auto flush = [&] {
    if (open) sink(column, previousLast);
  };
  // Only the entries shown, and one on either side so that a line runs on to the plot's edge;
  // those two fall outside its columns and are clipped.
  const double firstShown = std::floor(mapping.startSeconds() / stepSeconds) - 1.0;
  const double endSeconds = mapping.endSeconds();
  const double lastShown = std::ceil(endSeconds / stepSeconds) + 1.0;
  const auto entryIndex = [&](double index) {
    if (!(index > 0.0)) return std::size_t{0};
    return index >= static_cast<double>(levels.size()) ? levels.size()
                                                       : static_cast<std::size_t>(index);
  };
  const std::size_t begin = entryIndex(firstShown);
  const std::size_t end = entryIndex(lastShown);
  // The entries up to spanEnd lie on or before the span's end: one on the right edge belongs
  // to the last column. Those after it (one or two) to none of the plot's.
  std::size_t spanEnd = end;
  while (spanEnd > begin && static_cast<double>(spanEnd) * stepSeconds > endSeconds) --spanEnd;
  long columnLimit = lastColumn;
  for (std::size_t i = begin; i < end; ++i) {
    if (i == spanEnd) columnLimit = std::numeric_limits<long>::max();
    const float level = levels[i];
    if (!(level > -std::numeric_limits<float>::infinity())) {  // silence, or not a number
      flush();
      open = false;
      joined = false;
      continue;
    }
    const double x = mapping.xOfTime(static_cast<double>(i + 1) * stepSeconds) * devicePixelRatio;
    // Truncation is the floor but left of the device's first column (an entry before the span
    // shown), where it would join column 0.
    const long index =
        std::min(x >= 0.0 ? static_cast<long>(x) : static_cast<long>(std::floor(x)), columnLimit);
    const int row = mapping.rowOfLevel(level);
    if (open && index == column.index) {
      column.lowest = std::min(column.lowest, row);
      column.highest = std::max(column.highest, row);
      column.last = row;
      continue;
    }
    flush();
    if (open) {
      joined = true;
      previousLast = column.last;
    }
    open = true;
    column = {index, row, row, row, row, joined};
  }
  flush();
}

}  // namespace

std::vector<QPolygonF> decimatedCurve(const std::vector<float>& levels, double stepSeconds,
                                      const PlotMapping& mapping, double devicePixelRatio) {
  std::vector<QPolygonF> lines;
  forEachColumn(levels, stepSeconds, mapping, devicePixelRatio, [&](const Column& c, int) {
    if (!c.joined || lines.empty()) lines.emplace_back();
    QPolygonF& line = lines.back();
    const double x = (static_cast<double>(c.index) + 0.5) / devicePixelRatio;
    // The loudest and quietest rows in the order that avoids a needless stroke back.
    const bool loudestFirst = c.first - c.lowest <= c.highest - c.first;
    const int rows[] = {c.first, loudestFirst ? c.lowest : c.highest,
                        loudestFirst ? c.highest : c.lowest, c.last};
    for (int row : rows) {
      const QPointF point(x, row + 0.5);
      if (line.isEmpty() || line.constLast() != point) line.append(point);
    }
  });
  return lines;
}

std::vector<ColumnSpan> columnSpans(const std::vector<float>& levels, double stepSeconds,
                                    const PlotMapping& mapping, double devicePixelRatio) {
  std::vector<ColumnSpan> spans;
  forEachColumn(levels, stepSeconds, mapping, devicePixelRatio,
                [&](const Column& c, int previousLast) {
                  int top = c.lowest;
                  int bottom = c.highest;
                  if (c.joined) {
                    top = std::min(top, previousLast);
                    bottom = std::max(bottom, previousLast);
                  }
                  spans.push_back({c.index, top, bottom});
                });
  return spans;
}

bool isDense(std::size_t entries, double stepSeconds, const PlotMapping& mapping,
             double devicePixelRatio) {
  // Each column is at least a step wide: every column gets an entry.
  const double columnSeconds =
      mapping.lengthSeconds() / (static_cast<double>(mapping.width()) * devicePixelRatio);
  return entries > 0 && stepSeconds > 0.0 && columnSeconds >= stepSeconds;
}

}  // namespace history
