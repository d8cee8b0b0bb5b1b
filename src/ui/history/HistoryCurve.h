// One loudness curve made drawable: at most four points per device pixel column (the first,
// lowest, highest and last level that falls into it), so a 3-hour history of 108,000 steps
// draws as a few thousand points, and its extremes still show. UI thread.
#pragma once

#include <QPolygonF>
#include <vector>

#include "ui/history/HistoryScale.h"

namespace history {

// The polylines of levels (LUFS, entry i drawn at (i + 1) * stepSeconds), in logical
// coordinates: x at the centre of the device pixel column, y at the centre of the level's
// row. Silence (-inf, or NaN) ends a polyline; the next finite level starts a new one.
std::vector<QPolygonF> DecimatedCurve(const std::vector<float>& levels, double stepSeconds,
                                      const PlotMapping& mapping, double devicePixelRatio);

}  // namespace history
