#include "ui/history/HistoryDrawing.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryCurve.h"
#include "ui/history/HistoryText.h"

namespace history {

namespace {

constexpr int kMinTimeTickSpacing = 72;   // logical pixels between time labels
constexpr int kMinLevelTickSpacing = 18;  // logical pixels between level labels
constexpr qreal kMomentaryPen = 1.0;      // logical pixels
constexpr qreal kShortTermPen = 2.0;

const std::shared_ptr<const HistoryFeed>& emptyFeed() {
  static const auto empty = std::make_shared<const HistoryFeed>();
  return empty;
}

// Device pixels per logical pixel as painter draws: the device's ratio times the painter's own
// scale (a report drawn scaled onto a page).
qreal drawnPixelRatio(const QPainter& painter) {
  const QTransform& transform = painter.worldTransform();
  const qreal scale = std::hypot(transform.m11(), transform.m12());
  const qreal device = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  return scale > 0.0 ? device * scale : device;
}

// The level axis for the feed and every level the decorations draw.
LevelRange fittedLevels(const HistoryFeed& feed, const HistoryDecorations& decorations) {
  constexpr double kNoLevel = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> alsoShown = {decorations.ceilingDb.value_or(kNoLevel)};
  if (const auto& band = decorations.tolerance) {
    alsoShown.push_back(band->low.value_or(kNoLevel));
    alsoShown.push_back(band->high.value_or(kNoLevel));
  }
  const LevelRange levels =
      fitLevelRange(feed, decorations.targetLufs.value_or(kNoLevel), alsoShown);
  if (!decorations.truePeakCurve) return levels;
  return withTruePeaks(levels, feed.truePeak,
                       decorations.ceilingDb.value_or(decorations.truePeakCeilingDb));
}

}  // namespace

TimeSpan wholeHistory(const HistoryFeed& feed) {
  const std::size_t entries = std::max(feed.momentary.size(), feed.shortTerm.size());
  return {0.0, std::max(feed.lengthSeconds, static_cast<double>(entries) * feed.stepSeconds)};
}

HistoryDrawing::HistoryDrawing(std::shared_ptr<const HistoryFeed> feed,
                               HistoryDecorations decorations, std::optional<TimeSpan> shown)
    : feed_(feed != nullptr ? std::move(feed) : emptyFeed()),
      decorations_(decorations),
      shown_(shown.value_or(wholeHistory(*feed_))),
      levels_(fittedLevels(*feed_, decorations_)) {}

PlotMapping HistoryDrawing::plotIn(const QRect& area) const {
  return {area.left() + kLeftMargin,
          area.top() + kTopMargin,
          area.width() - kLeftMargin - kRightMargin,
          area.height() - kTopMargin - kBottomMargin,
          shown_.to - shown_.from,
          levels_,
          shown_.from};
}

void HistoryDrawing::paint(QPainter& painter, const QRect& area, GraphParts* parts) const {
  painter.save();
  QFont font = painter.font();
  font.setPixelSize(kFontPixels);
  painter.setFont(font);
  const PlotMapping plot = plotIn(area);
  const QRect plotArea(plot.left(), plot.top(), plot.width(), plot.height());
  painter.fillRect(area, colours::kBackground);
  if (const auto& band = feed_->range) {
    const int top = plot.rowOfLevel(band->high);
    const int bottom = plot.rowOfLevel(band->low);
    painter.fillRect(plot.left(), top, plot.width(), bottom - top + 1, colours::kRangeBand);
  }
  paintMarked(painter, plot);
  paintAxes(painter, area, plot, parts);
  // Over the grid, so that its edges show on their own rows.
  paintTolerance(painter, plot);
  const qreal ratio = drawnPixelRatio(painter);
  // The momentary curve's wide swings would hide the lines; the short-term curve, the one
  // read against them, goes over them.
  if (decorations_.truePeakCurve) {
    paintCurve(painter, plot, ratio, feed_->truePeak, colours::kTruePeak, kMomentaryPen, parts);
  }
  paintCurve(painter, plot, ratio, feed_->momentary, colours::kMomentary, kMomentaryPen, parts);
  paintLevelLine(painter, plot, decorations_.targetLufs, colours::kTarget);
  std::optional<double> integrated;
  if (feed_->integrated) integrated = *feed_->integrated;
  paintLevelLine(painter, plot, integrated, colours::kIntegrated);
  paintLevelLine(painter, plot, decorations_.ceilingDb, colours::kCeiling);
  // The true-peak curve's ceiling when no delivery specification draws one: -1 dBTP, or as given.
  if (decorations_.truePeakCurve && !decorations_.ceilingDb) {
    paintLevelLine(painter, plot, decorations_.truePeakCeilingDb, colours::kCeiling);
  }
  paintCurve(painter, plot, ratio, feed_->shortTerm, colours::kShortTerm, kShortTermPen, parts);
  if (!feed_->hasCurves() && !feed_->reason.empty()) {
    painter.setPen(colours::kReason);
    painter.drawText(plotArea, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdString(feed_->reason));
  }
  painter.restore();
}

void HistoryDrawing::paintLevelLine(QPainter& painter, const PlotMapping& plot,
                                    std::optional<double> level, const QColor& colour) const {
  if (!level || !std::isfinite(*level)) return;
  painter.fillRect(plot.left(), plot.rowOfLevel(*level), plot.width(), 1, colour);
}

// Each stretch over every logical column it covers a part of, within the plot. A stretch
// that ends on a column's edge (to rounding) leaves that column.
void HistoryDrawing::paintMarked(QPainter& painter, const PlotMapping& plot) const {
  constexpr double kEdge = 1e-6;                     // logical pixels
  const int plotRight = plot.left() + plot.width();  // one past the last column
  for (const TimeSpan& span : decorations_.marked) {
    const int left = std::max(
        plot.left(), static_cast<int>(std::max(-1e9, std::floor(plot.xOfTime(span.from) + kEdge))));
    const int right = std::min(
        plotRight, static_cast<int>(std::min(1e9, std::ceil(plot.xOfTime(span.to) - kEdge))));
    if (right > left) {
      painter.fillRect(left, plot.top(), right - left, plot.height(), colours::kMarked);
    }
  }
}

void HistoryDrawing::paintTolerance(QPainter& painter, const PlotMapping& plot) const {
  if (!decorations_.tolerance) return;
  const ToleranceBand& band = *decorations_.tolerance;
  if (band.low && band.high && std::isfinite(*band.low) && std::isfinite(*band.high)) {
    const int top = plot.rowOfLevel(std::max(*band.low, *band.high));
    const int bottom = plot.rowOfLevel(std::min(*band.low, *band.high));
    painter.fillRect(plot.left(), top, plot.width(), bottom - top + 1, colours::kToleranceBand);
    return;
  }
  paintLevelLine(painter, plot, band.low, colours::kToleranceBand);
  paintLevelLine(painter, plot, band.high, colours::kToleranceBand);
}

void HistoryDrawing::paintAxes(QPainter& painter, const QRect& area, const PlotMapping& plot,
                               GraphParts* parts) const {
  const auto label = [&](const QRect& rect, int flags, const QString& text) {
    if (parts == nullptr || !parts->drawLabel(painter, rect, flags, text)) {
      painter.drawText(rect, flags, text);
    }
  };
  painter.setPen(colours::kAxisText);
  const int textHeight = painter.fontMetrics().height();
  const LevelRange levels = plot.levels();
  const double levelStep = levelTickStep(levels, plot.height(), kMinLevelTickSpacing);
  // On a relative scale the ticks count from the target, so that it sits on the 0 mark.
  const bool relative = decorations_.relativeToTarget && decorations_.targetLufs &&
                        std::isfinite(*decorations_.targetLufs);
  const double zero = relative ? *decorations_.targetLufs : 0.0;
  for (const double level : levelTicks(levels, levelStep, zero)) {
    const int row = plot.rowOfLevel(level);
    painter.fillRect(plot.left(), row, plot.width(), 1, colours::kGrid);
    label(QRect(area.left(), row - textHeight / 2, kLeftMargin - 4, textHeight),
          Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
          QString::fromStdString(levelTickLabel(level, zero, relative)));
  }
  label(QRect(area.left() + 2, area.top(), kLeftMargin + 40, kTopMargin),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
        relative ? QStringLiteral("LU") : QStringLiteral("LUFS"));

  const double length = plot.lengthSeconds();
  const double timeStep = timeTickStep(length, plot.width(), kMinTimeTickSpacing);
  if (timeStep <= 0.0) return;
  const bool withHours = plot.endSeconds() >= 3600.0;
  const int labelWidth = kMinTimeTickSpacing;
  const int labelTop = plot.top() + plot.height() + 3;
  const double first = std::ceil(plot.startSeconds() / timeStep - 1e-9) * timeStep;
  for (double seconds = first; seconds <= plot.endSeconds() + 1e-9; seconds += timeStep) {
    const int x = static_cast<int>(std::floor(plot.xOfTime(seconds)));
    if (x > plot.left()) painter.fillRect(x, plot.top(), 1, plot.height(), colours::kGrid);
    // Centred under the tick, but kept inside the area at either end.
    const int labelLeft =
        std::clamp(x - labelWidth / 2, area.left(), area.left() + area.width() - labelWidth);
    const Qt::Alignment alignment = labelLeft == x - labelWidth / 2 ? Qt::AlignHCenter
                                    : labelLeft == area.left()      ? Qt::AlignLeft
                                                                    : Qt::AlignRight;
    label(QRect(labelLeft, labelTop, labelWidth, textHeight),
          alignment | Qt::AlignTop | Qt::TextDontClip, axisTimeText(seconds, withHours));
  }
}

void paintLevelCurve(QPainter& painter, const PlotMapping& plot, qreal ratio,
                     const std::vector<float>& levels, double stepSeconds, const QColor& colour,
                     qreal width, GraphParts* parts) {
  painter.save();
  painter.setClipRect(QRect(plot.left(), plot.top(), plot.width(), plot.height()),
                      Qt::IntersectClip);
  // A line no wider than a device pixel is drawn whole or not at all: antialiased, Qt's
  // thin-line stroker would blend it over part of its own row.
  painter.setRenderHint(QPainter::Antialiasing, width * ratio > 1.0);
  if (isDense(levels.size(), stepSeconds, plot, ratio)) {
    // A long file: one bar a column, as tall as the pen where the level holds. The bars go
    // in one call: a PDF writes each fillRect with a graphics state of its own, some 120
    // bytes a column to lay out and compress, where one fill of all of them needs 30. They
    // are given in whole numbers, a column and its rows, and scaled into place: a PDF writes
    // a fraction with ten digits, which took twice the bytes of a report page's curves.
    painter.translate(0.0, 0.5 - width / 2);
    painter.scale(1.0 / ratio, 1.0);
    std::vector<QRectF> bars;
    for (const ColumnSpan& span : columnSpans(levels, stepSeconds, plot, ratio)) {
      bars.emplace_back(static_cast<qreal>(span.column), span.top, 1.0,
                        span.bottom - span.top + width);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (parts == nullptr || !parts->drawBars(painter, bars, colour)) {
      painter.drawRects(bars.data(), static_cast<int>(bars.size()));
    }
  } else {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& line : decimatedCurve(levels, stepSeconds, plot, ratio)) {
      if (line.size() == 1) {
        painter.drawPoint(line.constFirst());
      } else {
        painter.drawPolyline(line);
      }
    }
  }
  painter.restore();
}

}  // namespace history
