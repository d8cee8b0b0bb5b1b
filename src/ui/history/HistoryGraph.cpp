#include "ui/history/HistoryGraph.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryCurve.h"
#include "ui/history/HistoryText.h"

namespace history {

namespace {

constexpr int kFontPixels = 11;
constexpr int kMinTimeTickSpacing = 72;   // logical pixels between time labels
constexpr int kMinLevelTickSpacing = 18;  // logical pixels between level labels
constexpr qreal kMomentaryPen = 1.0;      // logical pixels
constexpr qreal kShortTermPen = 2.0;

const std::shared_ptr<const HistoryFeed>& emptyFeed() {
  static const auto empty = std::make_shared<const HistoryFeed>();
  return empty;
}

}  // namespace

HistoryGraph::HistoryGraph(QWidget* parent) : QWidget(parent), feed_(emptyFeed()) {
  setObjectName(QStringLiteral("HistoryGraph"));
  QFont small = font();
  small.setPixelSize(kFontPixels);
  setFont(small);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  // Every button seeks, as on the waveform: no context menu here or on the window around.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  refit();
}

void HistoryGraph::setFeed(std::shared_ptr<const HistoryFeed> feed) {
  feed_ = feed != nullptr ? std::move(feed) : emptyFeed();
  refit();
  playColumn_ = columnOf(playSeconds_);
  invalidate();
}

void HistoryGraph::setTarget(double lufs) {
  if (lufs == target_) return;
  target_ = lufs;
  refit();
  invalidate();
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
  const std::size_t entries = std::max(feed_->momentary.size(), feed_->shortTerm.size());
  return std::max(feed_->lengthSeconds, static_cast<double>(entries) * feed_->stepSeconds);
}

PlotMapping HistoryGraph::mapping() const {
  return {kLeftMargin,
          kTopMargin,
          width() - kLeftMargin - kRightMargin,
          height() - kTopMargin - kBottomMargin,
          lengthSeconds(),
          levels_};
}

void HistoryGraph::refit() { levels_ = fitLevelRange(*feed_, target_); }

void HistoryGraph::invalidate() {
  picture_ = QImage();
  update();
}

std::optional<int> HistoryGraph::columnOf(std::optional<double> seconds) const {
  if (!seconds || !std::isfinite(*seconds) || lengthSeconds() <= 0.0) return std::nullopt;
  const PlotMapping plot = mapping();
  const double x = plot.xOfTime(std::clamp(*seconds, 0.0, lengthSeconds()));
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
  paintStatic(painter);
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

// Everything but the play and pointer lines. Lines are whole logical pixels (fillRect), so
// they stay sharp at every integer device pixel ratio; the curves are antialiased.
void HistoryGraph::paintStatic(QPainter& painter) const {
  const PlotMapping plot = mapping();
  painter.fillRect(QRect(QPoint(0, 0), size()), colours::kBackground);
  if (const auto& band = feed_->range) {
    const int top = plot.rowOfLevel(band->high);
    const int bottom = plot.rowOfLevel(band->low);
    painter.fillRect(plot.left(), top, plot.width(), bottom - top + 1, colours::kRangeBand);
  }
  paintAxes(painter, plot);
  const qreal ratio = painter.device()->devicePixelRatioF();
  // The momentary curve's wide swings would hide the two lines; the short-term curve, the one
  // read against them, goes over them.
  paintCurve(painter, plot, ratio, feed_->momentary, colours::kMomentary, kMomentaryPen);
  painter.fillRect(plot.left(), plot.rowOfLevel(target_), plot.width(), 1, colours::kTarget);
  if (feed_->integrated && std::isfinite(*feed_->integrated)) {
    painter.fillRect(plot.left(), plot.rowOfLevel(*feed_->integrated), plot.width(), 1,
                     colours::kIntegrated);
  }
  paintCurve(painter, plot, ratio, feed_->shortTerm, colours::kShortTerm, kShortTermPen);
  if (!feed_->hasCurves() && !feed_->reason.empty()) {
    painter.setPen(colours::kReason);
    painter.drawText(QRect(plot.left(), plot.top(), plot.width(), plot.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(feed_->reason));
  }
}

void HistoryGraph::paintAxes(QPainter& painter, const PlotMapping& plot) const {
  painter.setPen(colours::kAxisText);
  const int textHeight = fontMetrics().height();
  const LevelRange levels = plot.levels();
  const double levelStep = levelTickStep(levels, plot.height(), kMinLevelTickSpacing);
  for (double level = std::ceil(levels.bottom / levelStep) * levelStep; level <= levels.top;
       level += levelStep) {
    const int row = plot.rowOfLevel(level);
    painter.fillRect(plot.left(), row, plot.width(), 1, colours::kGrid);
    painter.drawText(QRect(0, row - textHeight / 2, plot.left() - 4, textHeight),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(level)));
  }
  painter.drawText(QRect(2, 0, plot.left() + 40, plot.top()), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("LUFS"));

  const double length = plot.lengthSeconds();
  const double timeStep = timeTickStep(length, plot.width(), kMinTimeTickSpacing);
  if (timeStep <= 0.0) return;
  const bool withHours = length >= 3600.0;
  const int labelWidth = kMinTimeTickSpacing;
  const int labelTop = plot.top() + plot.height() + 3;
  for (double seconds = 0.0; seconds <= length + 1e-9; seconds += timeStep) {
    const int x = static_cast<int>(std::floor(plot.xOfTime(seconds)));
    if (x > plot.left()) painter.fillRect(x, plot.top(), 1, plot.height(), colours::kGrid);
    // Centred under the tick, but kept inside the widget at either end.
    const int labelLeft = std::clamp(x - labelWidth / 2, 0, width() - labelWidth);
    const Qt::Alignment alignment = labelLeft == x - labelWidth / 2 ? Qt::AlignHCenter
                                    : labelLeft == 0                ? Qt::AlignLeft
                                                                    : Qt::AlignRight;
    painter.drawText(QRect(labelLeft, labelTop, labelWidth, textHeight), alignment | Qt::AlignTop,
                     axisTimeText(seconds, withHours));
  }
}

void HistoryGraph::paintCurve(QPainter& painter, const PlotMapping& plot, qreal ratio,
                              const std::vector<float>& levels, const QColor& colour,
                              qreal width) const {
  painter.save();
  painter.setClipRect(QRect(plot.left(), plot.top(), plot.width(), plot.height()));
  // A line no wider than a device pixel is drawn whole or not at all: antialiased, Qt's
  // thin-line stroker would blend it over part of its own row.
  painter.setRenderHint(QPainter::Antialiasing, width * ratio > 1.0);
  if (isDense(levels.size(), feed_->stepSeconds, plot, ratio)) {
    // A long file: one bar a column, as tall as the pen where the level holds.
    const qreal columnWidth = 1.0 / ratio;
    for (const ColumnSpan& span : columnSpans(levels, feed_->stepSeconds, plot, ratio)) {
      painter.fillRect(QRectF(span.column * columnWidth, span.top + 0.5 - width / 2, columnWidth,
                              span.bottom - span.top + width),
                       colour);
    }
  } else {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& line : decimatedCurve(levels, feed_->stepSeconds, plot, ratio)) {
      if (line.size() == 1) {
        painter.drawPoint(line.constFirst());
      } else {
        painter.drawPolyline(line);
      }
    }
  }
  painter.restore();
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
