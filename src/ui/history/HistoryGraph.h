// The loudness-over-time graph in the window, a passive view: it draws what it is given (the
// feed, the target level and a specification's decorations, the play position) and reports presses
// and the pointer as times in seconds. It never calls the audio library. UI thread only.
//
// The graph itself is drawn by HistoryDrawing (what it shows, and in which order, is said
// there), kept as one picture at the screen's pixel density and rebuilt only when the feed,
// the decorations, the size or the density changes; a 20 ms tick repaints only the play line's old
// and new columns.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryScale.h"

namespace history {

class HistoryGraph : public QWidget {
  Q_OBJECT

 public:
  // The plot's margins, logical pixels (HistoryDrawing's).
  static constexpr int kLeftMargin = HistoryDrawing::kLeftMargin;
  static constexpr int kTopMargin = HistoryDrawing::kTopMargin;
  static constexpr int kRightMargin = HistoryDrawing::kRightMargin;
  static constexpr int kBottomMargin = HistoryDrawing::kBottomMargin;

  explicit HistoryGraph(QWidget* parent = nullptr);

  // The history to draw; null draws as an empty feed.
  void setFeed(std::shared_ptr<const HistoryFeed> feed);
  const HistoryFeed& feed() const { return drawing_.feed(); }
  // The target level, LUFS: the decorations' target line.
  void setTarget(double lufs);
  double target() const;
  // What is drawn beside the feed (the target line, a specification's band, ceiling and
  // marked stretches).
  void setDecorations(HistoryDecorations decorations);
  // What the picture is drawn from.
  const HistoryDrawing& drawing() const { return drawing_; }
  // Where playback stands, seconds from the start; empty hides the play line.
  void setPlayPosition(std::optional<double> seconds);

  // The axes as drawn at the present size (logical pixels).
  PlotMapping mapping() const;
  // The graph without the play and pointer lines, drawn into an image of size() times
  // devicePixelRatio device pixels: what the PNG export saves.
  QImage renderImage(qreal devicePixelRatio) const;

  QSize sizeHint() const override { return {900, 320}; }
  QSize minimumSizeHint() const override { return {320, 160}; }

 signals:
  // A press with any button: the time under it, clamped to the file (seconds).
  void pressedAt(double seconds);
  // The pointer moved over the plot to a time (seconds), or left it.
  void pointerAt(double seconds);
  void pointerLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The time axis' extent, seconds: the file's length, or the history's when that is longer.
  double lengthSeconds() const;
  // Draws anew from feed_ and decorations_ (the level axis fitted again), and repaints.
  void redraw();
  // The column of a play or pointer line, or none.
  std::optional<int> columnOf(std::optional<double> seconds) const;
  void updateColumn(std::optional<int> column);
  void setPointerColumn(std::optional<int> column);

  std::shared_ptr<const HistoryFeed> feed_;  // null for none
  HistoryDecorations decorations_;
  HistoryDrawing drawing_;
  std::optional<double> playSeconds_;
  std::optional<int> playColumn_;
  std::optional<int> pointerColumn_;
  QImage picture_;  // the static layer at the device pixel ratio; null when stale
};

}  // namespace history
