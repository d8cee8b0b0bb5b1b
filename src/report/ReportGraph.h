// The loudness history of one file in a report: the history window's own drawing
// (HistoryDrawing) of its graph with the same marks, scaled onto the page so that its texts
// read at print size. Painter's thread.
#pragma once

#include <QPainter>
#include <QRectF>

#include "report/FileReport.h"
#include "ui/history/HistoryDrawing.h"

namespace report {

// The drawing of file's history: with its graph specification's marks as the window draws
// them (the target, the tolerance band, the ceiling, the stretches above a limit), else the
// target line at file.targetLufs; the drawing's reason when there is no curve.
history::HistoryDrawing graphDrawing(const FileReport& file);

// Draws drawing into area (the painter's units), vector curves and text.
void drawGraph(QPainter& painter, const QRectF& area, const history::HistoryDrawing& drawing);

}  // namespace report
