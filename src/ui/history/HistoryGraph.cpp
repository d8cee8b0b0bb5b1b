#include "ui/history/HistoryGraph.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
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

void HistoryGraph::setRelativeScale(bool relative) {
  if (relative == relativeScale_) return;
  relativeScale_ = relative;
  redraw();
}

void HistoryGraph::setTruePeakCurve(bool shown) {
  if (shown == truePeakCurve_) return;
  truePeakCurve_ = shown;
  redraw();
}

void HistoryGraph::setTruePeakCeiling(double dbtp) {
  if (dbtp == truePeakCeiling_) return;
  truePeakCeiling_ = dbtp;
  redraw();
}

void HistoryGraph::zoomTo(double from, double to) {
  view_.zoomTo(from, to);
  showView();
}

void HistoryGraph::zoomBy(double factor, double anchorSeconds) {
  view_.zoomBy(factor, anchorSeconds);
  showView();
}

void HistoryGraph::scrollTo(double from) {
  view_.scrollTo(from);
  showView();
}

void HistoryGraph::centreOn(double seconds) {
  view_.centreOn(seconds);
  showView();
}

void HistoryGraph::showWhole() {
  view_.showWhole();
  showView();
}

void HistoryGraph::showView() {
  const TimeSpan drawn = drawing_.shown();
  const TimeSpan shown = view_.shown();
  if (drawn.from == shown.from && drawn.to == shown.to) return;
  redraw();
}

void HistoryGraph::placePlayLine() {
  updateColumn(playColumn_);
  playColumn_ = columnOf(playSeconds_);
  updateColumn(playColumn_);
}

void HistoryGraph::setPlayPosition(std::optional<double> seconds) {
  // A zoomed view whose play line runs off its right edge, playing on, turns the page: the
  // line starts again at the left. A jump elsewhere leaves the view where the user put it.
  if (view_.isZoomed() && seconds && playSeconds_) {
    const TimeSpan shown = view_.shown();
    const bool wasShown = *playSeconds_ >= shown.from && *playSeconds_ <= shown.to;
    const bool ranOff = *seconds > shown.to && *seconds - *playSeconds_ < shown.to - shown.from;
    if (wasShown && ranOff) {
      playSeconds_ = seconds;
      scrollTo(*seconds);
    }
  }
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
  const TimeSpan before = drawing_.shown();
  view_.setWhole(wholeHistory(feed_ != nullptr ? *feed_ : HistoryFeed{}));
  // The window's decorations, with this view's own choices laid over them.
  HistoryDecorations decorations = decorations_;
  decorations.relativeToTarget = relativeScale_;
  decorations.truePeakCurve = truePeakCurve_;
  decorations.truePeakCeilingDb = truePeakCeiling_;
  drawing_ = HistoryDrawing(feed_, std::move(decorations), view_.zoomed());
  picture_ = QImage();
  update();
  const TimeSpan after = drawing_.shown();
  if (after.from != before.from || after.to != before.to) {
    placePlayLine();
    emit shownChanged();
  }
}

std::optional<int> HistoryGraph::columnOf(std::optional<double> seconds) const {
  if (!seconds || !std::isfinite(*seconds) || lengthSeconds() <= 0.0) return std::nullopt;
  const PlotMapping plot = mapping();
  // A zoomed view shows no play line while playback is outside it; the whole keeps a time
  // past its end (a file longer than its history) on its last column.
  if (view_.isZoomed() && (*seconds < plot.startSeconds() || *seconds > plot.endSeconds())) {
    return std::nullopt;
  }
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
  if (selectionFrom_ && selectionTo_) {
    const int left = std::min(*selectionFrom_, *selectionTo_);
    painter.fillRect(left, plot.top(), std::abs(*selectionTo_ - *selectionFrom_) + 1, plot.height(),
                     colours::kZoomSelection);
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
  const PlotMapping plot = mapping();
  const int x = event->position().toPoint().x();
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
    // The start of a span to zoom to; playback stays where it is.
    selectionFrom_ = std::clamp(x, plot.left(), plot.left() + plot.width() - 1);
    selectionTo_ = selectionFrom_;
    return;
  }
  emit pressedAt(plot.timeAtX(x));
}

void HistoryGraph::mouseReleaseEvent(QMouseEvent* event) {
  if (!selectionFrom_) return;
  const int from = *selectionFrom_;
  const int to = selectionTo_.value_or(from);
  selectionFrom_.reset();
  selectionTo_.reset();
  update();
  // A few pixels are a slip of the hand, not a span.
  constexpr int kShortestDrag = 4;
  if (event->button() != Qt::LeftButton || std::abs(to - from) < kShortestDrag) return;
  const PlotMapping plot = mapping();
  zoomTo(plot.timeAtX(from), plot.timeAtX(to));
}

// One notch is 120 units of angle. Ctrl: each notch narrows (or widens) the span by a fifth
// about the pointer; alone, on a zoomed view, it moves the span a tenth of its width.
void HistoryGraph::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  const double notches = (angle.y() != 0 ? angle.y() : -angle.x()) / 120.0;
  if (notches == 0.0 || lengthSeconds() <= 0.0) {
    event->ignore();
    return;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    zoomBy(std::pow(0.8, notches), mapping().timeAtX(event->position().x()));
  } else if (view_.isZoomed()) {
    const TimeSpan shown = view_.shown();
    scrollTo(shown.from - notches * (shown.to - shown.from) / 10.0);
  } else {
    event->ignore();
    return;
  }
  event->accept();
}

void HistoryGraph::mouseMoveEvent(QMouseEvent* event) {
  const PlotMapping plot = mapping();
  const QPoint at = event->position().toPoint();
  if (selectionFrom_) {  // a Shift-drag runs on outside the plot, held at its edge
    selectionTo_ = std::clamp(at.x(), plot.left(), plot.left() + plot.width() - 1);
    update();
  }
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
