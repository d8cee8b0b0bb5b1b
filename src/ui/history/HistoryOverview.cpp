/*
 * Paints a strip with the whole history's short-term curve, shades what lies outside the shown
 * span, and reports presses and drags as times. The setters store what they are given and schedule
 * a repaint. Painting and request() share mapping(), so a press yields the time drawn under it.
 * The frame does not move by itself: it waits for setShown after centreRequested.
 */
#include "ui/history/HistoryOverview.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/history/HistoryColours.h"

namespace history {

namespace {

constexpr int kInset = 3;  // logical pixels of black above and below the curve
constexpr qreal kCurvePen = 1.0;

}  // namespace

HistoryOverview::HistoryOverview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HistoryOverview"));
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  // Qt clears nothing beneath an opaque widget, so paintEvent must fill the whole area before it
  // can return early.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void HistoryOverview::setFeed(std::shared_ptr<const HistoryFeed> feed, LevelRange levels) {
  feed_ = std::move(feed);
  levels_ = levels;
  update();
}

void HistoryOverview::setShown(TimeSpan shown) {
  shown_ = shown;
  update();
}

PlotMapping HistoryOverview::mapping() const {
  const TimeSpan whole = wholeHistory(feed_ != nullptr ? *feed_ : HistoryFeed{});
  return {HistoryDrawing::kLeftMargin,
          kInset,
          width() - HistoryDrawing::kLeftMargin - HistoryDrawing::kRightMargin,
          height() - 2 * kInset,
          whole.to - whole.from,
          levels_,
          whole.from};
}

void HistoryOverview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colours::kBackground);
  if (feed_ == nullptr || !feed_->hasCurves()) return;
  const PlotMapping plot = mapping();
  paintLevelCurve(painter, plot, devicePixelRatioF(), feed_->shortTerm, feed_->stepSeconds,
                  colours::kShortTerm, kCurvePen);
  // The frame's columns: whole logical pixels, the right one inside the span's last column.
  const int left = static_cast<int>(std::floor(plot.xOfTime(shown_.from)));
  // A span ending at x = 200.0 gets column 199, one ending at 200.4 gets column 200; std::max
  // leaves a very short span one column.
  const int right = std::max(left, static_cast<int>(std::ceil(plot.xOfTime(shown_.to))) - 1);
  painter.fillRect(QRect(0, 0, left, height()), colours::kOverviewShade);
  painter.fillRect(QRect(right + 1, 0, width() - right - 1, height()), colours::kOverviewShade);
  painter.setPen(colours::kOverviewFrame);
  painter.drawRect(QRect(left, 0, right - left, height() - 1));
}

void HistoryOverview::mousePressEvent(QMouseEvent* event) { request(event->position().x()); }

void HistoryOverview::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() != Qt::NoButton) request(event->position().x());
}

void HistoryOverview::request(double x) {
  if (feed_ == nullptr || !feed_->hasCurves()) return;
  // timeAtX clamps, so a drag past either end asks for the history's start or end.
  emit centreRequested(mapping().timeAtX(x));
}

}  // namespace history
