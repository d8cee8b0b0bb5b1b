#include "report/ReportGraph.h"

#include <QImage>
#include <cmath>

#include "ui/history/HistoryGraph.h"

namespace report {

namespace {

// The graph's width in its own logical pixels: the window's usual width, so that its fixed
// margins and 11-pixel labels keep their proportions on the page.
constexpr qreal kGraphLogicalWidth = 900.0;
constexpr qreal kImageRatio = 3.0;  // device pixels per logical pixel of the picture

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

// For now a picture of the window's graph widget, drawn by the widget itself.
void drawGraph(QPainter& painter, const QRectF& area, const FileReport& file) {
  history::HistoryGraph graph;
  const qreal scale = kGraphLogicalWidth / area.width();
  graph.resize(static_cast<int>(std::lround(area.width() * scale)),
               static_cast<int>(std::lround(area.height() * scale)));
  graph.setFeed(file.history);
  graph.setTarget(targetOf(file));
  const QImage image = graph.renderImage(kImageRatio);
  painter.drawImage(area, image);
}

}  // namespace report
