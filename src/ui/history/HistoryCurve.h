// One loudness curve made drawable, reduced to what each device pixel column can show: the
// first, loudest, quietest and last level that falls into it. A 3-hour history of 108,000
// steps thus draws as about a thousand columns, and its extremes still show. UI thread.
#pragma once

#include <QPolygonF>
#include <vector>

#include "ui/history/HistoryScale.h"

namespace history {

// For a sparse history (fewer entries than device columns): the polylines of levels (LUFS,
// entry i drawn at (i + 1) * stepSeconds) in logical coordinates, at most four points a column:
// x at the centre of the device pixel column, y at the centre of the level's row. Silence
// (-inf, or NaN) ends a polyline; the next finite level starts a new one.
std::vector<QPolygonF> decimatedCurve(const std::vector<float>& levels, double stepSeconds,
                                      const PlotMapping& mapping, double devicePixelRatio);

// For a dense history (at least one entry a device column): one vertical span a column, from
// the row of its loudest to that of its quietest level, stretched to the previous column's last
// level when no silence lies between, so the spans join into a curve.
struct ColumnSpan {
  long column;  // device pixel column
  int top;      // logical rows, inclusive
  int bottom;
  bool operator==(const ColumnSpan&) const = default;
};
std::vector<ColumnSpan> columnSpans(const std::vector<float>& levels, double stepSeconds,
                                    const PlotMapping& mapping, double devicePixelRatio);

// True when levels has at least one entry for each device column of the plot: draw it as
// columnSpans, else as decimatedCurve.
bool isDense(std::size_t entries, double stepSeconds, const PlotMapping& mapping,
             double devicePixelRatio);

}  // namespace history
