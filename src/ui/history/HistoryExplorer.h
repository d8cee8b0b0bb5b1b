// Exploring the history window's graph, each part reached by the user's choice: the zoom
// (a Shift-drag and Ctrl+wheel on the graph, Ctrl++ and Ctrl+-, back to the whole with Esc,
// Ctrl+0 or the Whole button), the scroll bar and the overview strip that show where a zoomed
// view lies, and from the View menu the scale in LU relative to the target, the true-peak
// curve, the list of moments above the true-peak ceiling with a jump to the next (N), and the
// distribution of the short-term loudness beside the graph. It makes those widgets for the
// window to place, and wires them to the graph in this one place; the default view is the
// whole history in LUFS with none of them shown, and the View menu's choices are remembered
// across runs (HistorySettings.h). UI thread only.
#pragma once

#include <QAction>
#include <QObject>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "ui/history/DistributionStrip.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryGraph.h"
#include "ui/history/HistoryOverview.h"
#include "ui/history/HistoryText.h"
#include "ui/history/TruePeakList.h"

namespace history {

class HistoryExplorer : public QObject {
  Q_OBJECT

 public:
  // Makes the widgets as children of window (which places them) and its keys' actions on it.
  HistoryExplorer(QWidget* window, HistoryGraph* graph);

  void setFeed(std::shared_ptr<const HistoryFeed> feed);
  // Where playback stands (seconds), for the jump to the next true peak; empty when nothing
  // plays.
  void setPlayPosition(std::optional<double> seconds) { playSeconds_ = seconds; }
  // The true-peak ceiling, dBTP (-1 until a delivery specification gives another).
  void setTruePeakCeiling(double dbtp);
  // After the graph's decorations changed (a target or a delivery specification chosen): the chosen
  // specification's true-peak ceiling, or -1 dBTP when it has none (or one of the sample peak),
  // and the level axis the overview and the distribution draw on.
  void followDecorations();
  double truePeakCeiling() const { return ceilingDb_; }
  // Moves playback to the next moment above the ceiling after the play position (the first
  // after the last), and a zoomed view with it; does nothing when there is none.
  void jumpToNextTruePeak();
  // Shows the overview, the scroll bar and the distribution anew: after the span shown, the
  // feed, the target or the scale changed.
  void refresh();
  // What the readout under the graph adds to its default: the relative levels, the true peak.
  ReadoutChoices readoutChoices() const;
  // Places the graph in layout, the distribution and the true-peak list beside it, the overview
  // and the scroll bar under it: the same in every window that shows a history.
  void placeWithGraph(QVBoxLayout* layout) const;

  HistoryOverview* overview() const { return overview_; }
  QScrollBar* scrollBar() const { return scrollBar_; }
  DistributionStrip* distribution() const { return distribution_; }
  TruePeakList* truePeakList() const { return truePeakList_; }
  QToolButton* viewButton() const { return viewButton_; }
  QToolButton* wholeButton() const { return wholeButton_; }
  QAction* relativeScaleAction() const { return relativeScale_; }
  QAction* truePeakCurveAction() const { return truePeakCurve_; }
  QAction* truePeakListAction() const { return truePeakListShown_; }
  QAction* distributionAction() const { return distributionShown_; }
  QAction* overviewAction() const { return overviewAlways_; }

 signals:
  // Playback is to move to a time, seconds (a jump to a true peak).
  void pressedAt(double seconds);

 private:
  QAction* addToggle(QMenu* menu, const QString& text, const QString& name);
  void jumpTo(std::size_t event);
  void findEvents();
  void countDistribution();
  void scrolled(int milliseconds);

  QWidget* window_;
  HistoryGraph* graph_;
  std::shared_ptr<const HistoryFeed> feed_;
  std::optional<double> playSeconds_;
  double ceilingDb_;
  HistoryOverview* overview_;
  QScrollBar* scrollBar_;
  DistributionStrip* distribution_;
  TruePeakList* truePeakList_;
  QToolButton* viewButton_;
  QToolButton* wholeButton_;
  QAction* relativeScale_ = nullptr;
  QAction* truePeakCurve_ = nullptr;
  QAction* truePeakListShown_ = nullptr;
  QAction* distributionShown_ = nullptr;
  QAction* overviewAlways_ = nullptr;
  bool settingScrollBar_ = false;  // the bar moved to match the view, not by the user
};

}  // namespace history
