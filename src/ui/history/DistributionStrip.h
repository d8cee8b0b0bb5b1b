// The distribution of the short-term loudness beside the graph: one bar for each 1 LU bin of
// the level axis, on the graph's own rows, as long as the time spent in it against the bin
// most often met (LoudnessDistribution.h). It counts the span the graph shows. A passive
// view. UI thread only.
#pragma once

#include <QWidget>

#include "ui/history/LoudnessDistribution.h"

namespace history {

class DistributionStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 96;     // logical pixels
  static constexpr int kBarsLeft = 4;   // where every bar starts
  static constexpr int kBarsRight = 8;  // free to the right of the longest

  explicit DistributionStrip(QWidget* parent = nullptr);

  // The bins, and the level axis of the graph beside (drawn on the same rows: the strip is
  // as tall as the graph, with the same margins above and below the plot).
  void setDistribution(LoudnessDistribution distribution, LevelRange levels);
  const LoudnessDistribution& distribution() const { return distribution_; }

  // The strip's rows for its level axis.
  PlotMapping mapping() const;

  QSize sizeHint() const override { return {kWidth, 320}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LoudnessDistribution distribution_;
  LevelRange levels_;
};

}  // namespace history
