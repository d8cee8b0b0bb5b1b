#include "report/ReportGraph.h"

#include <cmath>

#include "ui/history/HistoryDrawing.h"

namespace report {

namespace {

// The graph's width in its own logical pixels: the window's usual width, so that its fixed
// margins and 11-pixel labels keep their proportions on the page, about 7 pt there.
constexpr qreal kGraphLogicalWidth = 780.0;

double targetOf(const FileReport& file) {
  if (file.graphSpecification && file.graphSpecification->playback) {
    return file.graphSpecification->playback->referenceLufs;
  }
  if (file.graphSpecification) {
    for (const verdict::Limit& limit : file.graphSpecification->limits) {
      if (limit.quantity == verdict::Quantity::Integrated && limit.target) return *limit.target;
    }
  }
  return file.targetLufs;
}

}  // namespace

// The window's own drawing (HistoryDrawing), scaled onto the page: vector curves and text.
void drawGraph(QPainter& painter, const QRectF& area, const FileReport& file) {
  history::HistoryDecorations decorations;
  decorations.targetLufs = targetOf(file);
  const history::HistoryDrawing drawing(file.history, decorations);
  const qreal scale = area.width() / kGraphLogicalWidth;
  painter.save();
  painter.translate(area.topLeft());
  painter.scale(scale, scale);
  drawing.paint(painter, QRect(0, 0, static_cast<int>(std::lround(area.width() / scale)),
                               static_cast<int>(std::lround(area.height() / scale))));
  painter.restore();
}

}  // namespace report
