// The loudness history of one file in a report: the history window's own drawing
// (HistoryDrawing) of its graph with the same marks and the PNG export's legend, scaled onto
// the page so that their texts read at print size. Painter's thread.
#pragma once

#include <QPainter>
#include <QRectF>

#include "report/FileReport.h"
#include "ui/history/HistoryDrawing.h"

namespace report {

// The drawing of file's history: with the delivery specification's marks as the window draws
// them (the target, the tolerance band, the ceiling, the stretches above a limit), else the
// target line at file.targetLufs; the drawing's reason when there is no curve.
history::HistoryDrawing graphDrawing(const FileReport& file);

// The height, in the painter's units, of the graph graphHeight tall with the legend the PNG
// export puts under it (HistoryExport.h), at width.
qreal graphWithLegendHeight(const history::HistoryDrawing& drawing, qreal width, qreal graphHeight);
// Draws drawing's graph graphHeight tall at the top of area (the painter's units), vector
// curves and text, and its legend below it; a dense curve's bars through curves when given.
void drawGraph(QPainter& painter, const QRectF& area, qreal graphHeight,
               const history::HistoryDrawing& drawing, history::ColumnBarsWriter* curves = nullptr);

}  // namespace report
