// The overview strip under a zoomed graph: the whole history's short-term curve in little,
// the span the graph shows framed and the rest shaded. A press or a drag in it centres the
// graph's span on the time there. A passive view: it draws what it is given and reports
// times. UI thread only.
#pragma once

#include <QWidget>
#include <memory>

#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryFeed.h"

namespace history {

class HistoryOverview : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 40;  // logical pixels

  explicit HistoryOverview(QWidget* parent = nullptr);

  // The history (null: none), the level axis its curve is drawn on, and the span shown above.
  void setFeed(std::shared_ptr<const HistoryFeed> feed, LevelRange levels);
  void setShown(TimeSpan shown);
  TimeSpan shown() const { return shown_; }

  // Where the whole history lies in the strip, logical pixels: within the graph's margins at
  // either side (under its plot while nothing is shown beside the graph).
  PlotMapping mapping() const;

  QSize sizeHint() const override { return {900, kHeight}; }
  QSize minimumSizeHint() const override { return {320, kHeight}; }

 signals:
  // A press or a drag at a time, seconds.
  void centreRequested(double seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void request(double x);

  std::shared_ptr<const HistoryFeed> feed_;
  LevelRange levels_;
  TimeSpan shown_;
};

}  // namespace history
