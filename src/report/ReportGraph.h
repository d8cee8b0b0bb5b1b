// The loudness history of one file in a report: the history window's own drawing
// (HistoryDrawing) of its graph with the same marks and the PNG export's legend, scaled onto
// the page so that their texts read at print size. Painter's thread.
#pragma once

#include <QPainter>
#include <QRectF>

#include "report/FileReport.h"
#include "ui/history/HistoryDrawing.h"

namespace report {

class PdfCurveForms;
class ShapedText;

// The graph's parts a report draws its own way: the labels from lines shaped once for all
// its pages (ShapedText.h), and the dense curves' bars as forms (PdfCurveForms.h) when given.
class ReportGraphParts final : public history::GraphParts {
 public:
  // text and curves outlive this; curves may be null.
  ReportGraphParts(ShapedText& text, PdfCurveForms* curves) : text_(text), curves_(curves) {}
  bool drawBars(QPainter& painter, const std::vector<QRectF>& bars, const QColor& colour) override;
  bool drawLabel(QPainter& painter, const QRect& rect, int flags, const QString& text) override;

 private:
  ShapedText& text_;
  PdfCurveForms* curves_;
};

// The drawing of file's history: with the delivery specification's marks as the window draws
// them (the target, the tolerance band, the ceiling, the stretches above a limit), else the
// target line at file.targetLufs; the drawing's reason when there is no curve.
history::HistoryDrawing graphDrawing(const FileReport& file);

// The height, in the painter's units, of the graph graphHeight tall with the legend the PNG
// export puts under it (HistoryExport.h), at width.
qreal graphWithLegendHeight(const history::HistoryDrawing& drawing, qreal width, qreal graphHeight);
// Draws drawing's graph graphHeight tall at the top of area (the painter's units), vector
// curves and text, and its legend below it, area graphWithLegendHeight tall; parts of it
// through parts when given.
void drawGraph(QPainter& painter, const QRectF& area, qreal graphHeight,
               const history::HistoryDrawing& drawing, history::GraphParts* parts = nullptr);

}  // namespace report
