#include "ui/history/HistoryGraph.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/history/HistoryColours.h"

namespace history {

HistoryGraph::HistoryGraph(QWidget* parent) : QWidget(parent), drawing_(nullptr) {
  setObjectName(QStringLiteral("HistoryGraph"));
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  // Every button seeks, as on the waveform: no context menu here or on the window around.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  redraw();
}

void HistoryGraph::setFeed(std::shared_ptr<const HistoryFeed> feed) {
  feed_ = std::move(feed);
  redraw();
  playColumn_ = columnOf(playSeconds_);
}

void HistoryGraph::setTarget(double lufs) {
  if (decorations_.targetLufs == lufs) return;
  decorations_.targetLufs = lufs;
  redraw();
}

double HistoryGraph::target() const {
  return decorations_.targetLufs.value_or(std::numeric_limits<double>::quiet_NaN());
}

void HistoryGraph::setDecorations(HistoryDecorations decorations) {
  decorations_ = std::move(decorations);
  redraw();
}

void HistoryGraph::setPlayPosition(std::optional<double> seconds) {
  playSeconds_ = seconds;
  const std::optional<int> column = columnOf(seconds);
  if (column == playColumn_) return;  // the line stays where it is drawn
  updateColumn(playColumn_);
  playColumn_ = column;
  updateColumn(playColumn_);
}

double HistoryGraph::lengthSeconds() const {
  const TimeSpan shown = drawing_.shown();
  return shown.to - shown.from;
}

PlotMapping HistoryGraph::mapping() const { return drawing_.plotIn(rect()); }

void HistoryGraph::redraw() {
  drawing_ = HistoryDrawing(feed_, decorations_);
  picture_ = QImage();
  update();
}

std::optional<int> HistoryGraph::columnOf(std::optional<double> seconds) const {
  if (!seconds || !std::isfinite(*seconds) || lengthSeconds() <= 0.0) return std::nullopt;
  const PlotMapping plot = mapping();
  const double x = plot.xOfTime(std::clamp(*seconds, plot.startSeconds(), plot.endSeconds()));
  return std::min(static_cast<int>(std::floor(x)), plot.left() + plot.width() - 1);
}

void HistoryGraph::updateColumn(std::optional<int> column) {
  if (!column) return;
  const PlotMapping plot = mapping();
  update(*column, plot.top(), 1, plot.height());
}

void HistoryGraph::setPointerColumn(std::optional<int> column) {
  if (column == pointerColumn_) return;
  updateColumn(pointerColumn_);
  pointerColumn_ = column;
  updateColumn(pointerColumn_);
}

QImage HistoryGraph::renderImage(qreal devicePixelRatio) const {
  QImage image(size() * devicePixelRatio, QImage::Format_RGB32);
  image.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&image);
  drawing_.paint(painter, rect());
  return image;
}

void HistoryGraph::paintEvent(QPaintEvent* event) {
  const qreal ratio = devicePixelRatioF();
  if (picture_.isNull() || picture_.devicePixelRatio() != ratio ||
      picture_.size() != size() * ratio) {
    picture_ = renderImage(ratio);
  }
  QPainter painter(this);
  const QRect area = event->rect();
  painter.drawImage(area, picture_,
                    QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
  const PlotMapping plot = mapping();
  if (pointerColumn_) {
    painter.fillRect(*pointerColumn_, plot.top(), 1, plot.height(), colours::kPointerLine);
  }
  if (playColumn_) {
    painter.fillRect(*playColumn_, plot.top(), 1, plot.height(), colours::kPlayLine);
  }
}

void HistoryGraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  playColumn_ = columnOf(playSeconds_);
  pointerColumn_.reset();
  picture_ = QImage();
}

void HistoryGraph::mousePressEvent(QMouseEvent* event) {
  if (lengthSeconds() <= 0.0) return;
  const int x = event->position().toPoint().x();
  emit pressedAt(mapping().timeAtX(x));
}

void HistoryGraph::mouseMoveEvent(QMouseEvent* event) {
  const PlotMapping plot = mapping();
  const QPoint at = event->position().toPoint();
  const bool inside = at.x() >= plot.left() && at.x() < plot.left() + plot.width() &&
                      at.y() >= plot.top() && at.y() < plot.top() + plot.height();
  if (!inside || lengthSeconds() <= 0.0) {
    leaveEvent(event);
    return;
  }
  setPointerColumn(at.x());
  emit pointerAt(plot.timeAtX(at.x()));
}

void HistoryGraph::leaveEvent(QEvent*) {
  if (!pointerColumn_) return;
  setPointerColumn(std::nullopt);
  emit pointerLeft();
}

}  // namespace history
