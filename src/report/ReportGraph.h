// The loudness history of one file drawn into a report's page: the history window's own
// drawing of its graph, scaled so that its texts read at print size. Painter's thread.
#pragma once

#include <QPainter>
#include <QRectF>

#include "report/FileReport.h"

namespace report {

// Draws file's history into area (the painter's units) with the graph's target line or the
// specification's marks; the graph's reason when there is no curve.
void drawGraph(QPainter& painter, const QRectF& area, const FileReport& file);

}  // namespace report
