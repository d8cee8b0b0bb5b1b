// The loudness-over-time graph in the window, a passive view: it draws what it is given (the
// feed, the target level and a delivery specification's decorations, the play position) and reports
// presses and the pointer as times in seconds. It never calls the audio library. UI thread only.
//
// The graph itself is drawn by HistoryDrawing (what it shows, and in which order, is said
// there), kept as one picture at the screen's pixel density and rebuilt only when the feed,
// the decorations, the size or the density changes; a 20 ms tick repaints only the play line's old
// and new columns.
//
// Exploring it (each by the user's choice; the graph starts at the whole history): a drag
// with Shift held zooms to the span dragged over (a plain press still moves playback), the
// wheel with Ctrl held zooms about the pointer, the wheel alone scrolls a zoomed view; the
// window adds the scroll bar, the overview and the reset (ViewSpan.h holds the span shown).
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryScale.h"
#include "ui/history/ViewSpan.h"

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
  // What is drawn beside the feed (the target line, a delivery specification's band, ceiling and
  // marked stretches).
  void setDecorations(HistoryDecorations decorations);
  // What the picture is drawn from.
  const HistoryDrawing& drawing() const { return drawing_; }
  // Where playback stands, seconds from the start; empty hides the play line. A zoomed view
  // follows playback that runs off its right edge.
  void setPlayPosition(std::optional<double> seconds);
  std::optional<double> playPosition() const { return playSeconds_; }
  // The level axis in LU relative to the target, or in LUFS (the default).
  void setRelativeScale(bool relative);
  // The per-step true peak as a curve with its ceiling line (dBTP), or not (the default).
  void setTruePeakCurve(bool shown);
  void setTruePeakCeiling(double dbtp);

  // The span shown and the zoom (see ViewSpan); each change emits shownChanged.
  const ViewSpan& view() const { return view_; }
  void zoomTo(double from, double to);
  void zoomBy(double factor, double anchorSeconds);
  void scrollTo(double from);
  void centreOn(double seconds);
  void showWhole();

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
  // The span shown changed: zoomed, scrolled, back to the whole, or the whole grew.
  void shownChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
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
  // Draws the span view_ shows anew, when it differs from the one drawn.
  void showView();
  // The play line's column again, after the span shown moved.
  void placePlayLine();

  std::shared_ptr<const HistoryFeed> feed_;  // null for none
  HistoryDecorations decorations_;
  bool relativeScale_ = false;
  bool truePeakCurve_ = false;
  double truePeakCeiling_ = -1.0;  // dBTP
  ViewSpan view_;
  std::optional<int> selectionFrom_;  // x where a Shift-drag began; empty when none
  std::optional<int> selectionTo_;
  HistoryDrawing drawing_;
  std::optional<double> playSeconds_;
  std::optional<int> playColumn_;
  std::optional<int> pointerColumn_;
  QImage picture_;  // the static layer at the device pixel ratio; null when stale
};

}  // namespace history
