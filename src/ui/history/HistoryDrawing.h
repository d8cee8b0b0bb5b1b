// The loudness-history graph drawn onto any QPainter within a given rectangle: the window's
// graph (its cached picture), the PNG export, a printed report and a zoomed view all draw
// through this one unit, so they cannot disagree. It draws what it is given (a feed, the
// decorations, the time span shown) and never calls the audio library. Made and used on the
// thread that paints (the UI thread for the window); it keeps the feed alive and only reads it.
//
// Drawn, bottom up: the loudness range band, the marked stretches (the plot's height), the
// grid and the axes' labels, a delivery specification's tolerance band, the momentary curve (thin),
// the target, integrated and ceiling lines, the short-term curve (bold), and the one-line
// reason when there are no curves. The curves are decimated to what each
// device pixel column shows (HistoryCurve.h). Lines are whole logical pixels (fillRect), so
// they stay sharp at every integer device pixel ratio; the curves are antialiased.
#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryScale.h"

class QPainter;

namespace history {

// A stretch of the history, seconds from the start of the file; from < to when drawn.
struct TimeSpan {
  double from = 0.0;
  double to = 0.0;
};

// The time axis of the whole history: 0 to the file's length, or to the history's end when
// that lies later.
TimeSpan wholeHistory(const HistoryFeed& feed);

// A delivery specification's bounds of the integrated loudness, LUFS: a band when both are set, a
// line at the one that is.
struct ToleranceBand {
  std::optional<double> low = {};
  std::optional<double> high = {};
};

// What is drawn beside the feed's own curves, band and integrated line.
struct HistoryDecorations {
  std::optional<double> targetLufs = -23.0;     // the target line; none when empty
  std::optional<ToleranceBand> tolerance = {};  // a delivery specification's integrated bounds
  std::optional<double> ceilingDb = {};         // a delivery specification's peak ceiling, dB
  bool ceilingIsTruePeak = true;                // dBTP, else a sample peak's dBFS
  std::vector<TimeSpan> marked = {};            // stretches above a limit, seconds, in order
  // The level axis labelled in LU relative to the target (when there is one), not in LUFS.
  bool relativeToTarget = false;
  // The feed's per-step true peak as a curve; the level axis is raised to hold it and the
  // ceiling, drawn at truePeakCeilingDb (dBTP) when no delivery specification's ceiling is.
  bool truePeakCurve = false;
  double truePeakCeilingDb = -1.0;
};

// Parts of the graph that a device draws its own way where the painter's costs more: a PDF
// report writes the dense curves' bars as forms of its own and the labels from lines it shaped
// once for all its pages. Each call draws what the painter's call named beside it draws, and
// returns true; false leaves the part to the painter. Used on the painter's thread.
class GraphParts {
 public:
  virtual ~GraphParts() = default;
  // A dense curve's bars, one a device pixel column (HistoryCurve.h), in the painter's units
  // as it stands: painter.drawRects with no pen and a brush of colour.
  virtual bool drawBars(QPainter& painter, const std::vector<QRectF>& bars,
                        const QColor& colour) = 0;
  // One line of text in the painter's font and pen: painter.drawText(rect, flags, text).
  virtual bool drawLabel(QPainter& painter, const QRect& rect, int flags, const QString& text) = 0;
};

// One curve of levels (entry i drawn at (i + 1) * stepSeconds) onto painter within plot, clipped
// to it: polylines, or one span a device pixel column when dense (HistoryCurve.h), through
// parts when given; ratio the device pixels per logical pixel, width the pen's in logical
// pixels.
void paintLevelCurve(QPainter& painter, const PlotMapping& plot, qreal ratio,
                     const std::vector<float>& levels, double stepSeconds, const QColor& colour,
                     qreal width, GraphParts* parts = nullptr);

class HistoryDrawing {
 public:
  // The plot's margins inside the area, logical pixels. Fixed, so that a time and a level fall
  // on the same pixel whatever the font.
  static constexpr int kLeftMargin = 44;
  static constexpr int kTopMargin = 20;  // room for the unit above the top label
  static constexpr int kRightMargin = 12;
  static constexpr int kBottomMargin = 22;
  // The labels' size, logical pixels.
  static constexpr int kFontPixels = 11;

  // Draws feed (null: an empty feed) with decorations over shown (empty: the whole history).
  // The level axis is fitted here, once.
  explicit HistoryDrawing(std::shared_ptr<const HistoryFeed> feed,
                          HistoryDecorations decorations = {},
                          std::optional<TimeSpan> shown = std::nullopt);

  const HistoryFeed& feed() const { return *feed_; }
  const HistoryDecorations& decorations() const { return decorations_; }
  TimeSpan shown() const { return shown_; }
  LevelRange levels() const { return levels_; }

  // The axes as they are drawn within area (logical pixels).
  PlotMapping plotIn(const QRect& area) const;
  // Paints everything within area onto painter, background included; the painter's state is
  // left as it was. The curves are decimated to the device's pixel columns: its pixel ratio
  // times the painter's scale. The dense curves' bars and the axes' labels go through parts
  // when given.
  void paint(QPainter& painter, const QRect& area, GraphParts* parts = nullptr) const;

 private:
  void paintAxes(QPainter& painter, const QRect& area, const PlotMapping& plot,
                 GraphParts* parts) const;
  void paintMarked(QPainter& painter, const PlotMapping& plot) const;
  void paintTolerance(QPainter& painter, const PlotMapping& plot) const;
  // A line of one logical row across the plot at a level; none for a level that is not
  // finite.
  void paintLevelLine(QPainter& painter, const PlotMapping& plot, std::optional<double> level,
                      const QColor& colour) const;
  void paintCurve(QPainter& painter, const PlotMapping& plot, qreal ratio,
                  const std::vector<float>& levels, const QColor& colour, qreal width,
                  GraphParts* parts) const {
    paintLevelCurve(painter, plot, ratio, levels, feed_->stepSeconds, colour, width, parts);
  }

  std::shared_ptr<const HistoryFeed> feed_;
  HistoryDecorations decorations_;
  TimeSpan shown_;
  LevelRange levels_;
};

}  // namespace history
