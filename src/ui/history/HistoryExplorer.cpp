/*
 * Keeps a history graph and the widgets around it in step, with the graph holding the view and
 * this class passing on the user's choices. Zoom keys, scroll bar and overview strip call the
 * graph, whose `shownChanged` signal leads back to `refresh`, which sets those widgets from the
 * graph's view. The feed and the true-peak ceiling together decide the event list, so a change of
 * either runs `findEvents`. A jump to an event selects it, centres the graph and emits
 * `pressedAt`, leaving the playback itself to whoever is connected.
 */
#include "ui/history/HistoryExplorer.h"

#include <QHBoxLayout>
#include <QMenu>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/history/HistorySettings.h"
#include "ui/history/LoudnessDistribution.h"
#include "ui/history/TruePeakEvents.h"

namespace history {

namespace {

constexpr double kZoomStep = 0.5;  // Ctrl++ halves the span shown, Ctrl+- doubles it

// The scroll bar counts milliseconds, held inside an int (some 596 hours).
int milliseconds(double seconds) {
  // The clamp comes before the cast because converting a double outside int's range is undefined.
  // For example, 1.2346 s gives 1235, and a negative time gives 0.
  return static_cast<int>(std::clamp(std::round(seconds * 1000.0), 0.0, double{INT_MAX}));
}

}  // namespace

// The explorer and its widgets are children of `window`, which deletes them. `graph` is not taken
// over and must not be null, since it is connected and read right here.
HistoryExplorer::HistoryExplorer(QWidget* window, HistoryGraph* graph)
    : QObject(window),
      window_(window),
      graph_(graph),
      feed_(std::make_shared<const HistoryFeed>()),
      ceilingDb_(kDefaultTruePeakCeiling),
      overview_(new HistoryOverview(window)),
      scrollBar_(new QScrollBar(Qt::Horizontal, window)),
      distribution_(new DistributionStrip(window)),
      truePeakList_(new TruePeakList(window)),
      viewButton_(new QToolButton(window)),
      wholeButton_(new QToolButton(window)) {
  wholeButton_->setText(QStringLiteral("Whole"));
  scrollBar_->setObjectName(QStringLiteral("HistoryScrollBar"));
  wholeButton_->setObjectName(QStringLiteral("HistoryWholeButton"));
  wholeButton_->setToolTip(QStringLiteral("Show the whole history again (Esc)"));
  viewButton_->setObjectName(QStringLiteral("HistoryViewButton"));
  viewButton_->setText(QStringLiteral("View"));
  viewButton_->setPopupMode(QToolButton::InstantPopup);
  // An explicit hide keeps these widgets from appearing along with the window when it is first
  // shown.
  overview_->hide();
  scrollBar_->hide();
  distribution_->hide();
  truePeakList_->hide();
  wholeButton_->setEnabled(false);

  auto* menu = new QMenu(viewButton_);
  relativeScale_ =
      addToggle(menu, QStringLiteral("Levels in LU relative to the target"), "actRelativeScale");
  truePeakCurve_ = addToggle(menu, QStringLiteral("True-peak curve"), "actTruePeakCurve");
  truePeakListShown_ =
      addToggle(menu, QStringLiteral("True peaks above the ceiling"), "actTruePeakList");
  distributionShown_ =
      addToggle(menu, QStringLiteral("Short-term distribution"), "actDistribution");
  overviewAlways_ =
      addToggle(menu, QStringLiteral("Overview also of the whole"), "actOverviewAlways");
  menu->addSeparator();
  const auto addKey = [&](const QString& text, QList<QKeySequence> keys, auto slot) {
    auto* action = menu->addAction(text);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window as well lets its keys work while the menu is closed.
    window_->addAction(action);
    connect(action, &QAction::triggered, this, slot);
  };
  // Ctrl+= is accepted too, as on many keyboards the plus sign shares that key and would need
  // Shift.
  addKey(QStringLiteral("Zoom in"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         [this] {
           const TimeSpan shown = graph_->view().shown();
           // Zooming about the middle of the span: with 100 s to 200 s shown, the centre passed is
           // 150 s.
           graph_->zoomBy(kZoomStep, (shown.from + shown.to) / 2.0);
         });
  addKey(QStringLiteral("Zoom out"), {QKeySequence::ZoomOut}, [this] {
    const TimeSpan shown = graph_->view().shown();
    graph_->zoomBy(1.0 / kZoomStep, (shown.from + shown.to) / 2.0);
  });
  addKey(QStringLiteral("Whole history"),
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_0)},
         [this] { graph_->showWhole(); });
  viewButton_->setMenu(menu);

  // The graph first: the overview and the distribution then read its new level axis.
  connect(relativeScale_, &QAction::toggled, graph_, &HistoryGraph::setRelativeScale);
  connect(truePeakCurve_, &QAction::toggled, graph_, &HistoryGraph::setTruePeakCurve);
  connect(relativeScale_, &QAction::toggled, this, &HistoryExplorer::refresh);
  connect(truePeakCurve_, &QAction::toggled, this, &HistoryExplorer::refresh);
  connect(truePeakListShown_, &QAction::toggled, truePeakList_, &QWidget::setVisible);
  connect(distributionShown_, &QAction::toggled, this, [this](bool shown) {
    distribution_->setVisible(shown);
    countDistribution();
  });
  connect(overviewAlways_, &QAction::toggled, this, &HistoryExplorer::refresh);
  connect(wholeButton_, &QToolButton::clicked, graph_, &HistoryGraph::showWhole);
  connect(graph_, &HistoryGraph::shownChanged, this, &HistoryExplorer::refresh);
  connect(overview_, &HistoryOverview::centreRequested, graph_, &HistoryGraph::centreOn);
  connect(scrollBar_, &QScrollBar::valueChanged, this, &HistoryExplorer::scrolled);
  connect(truePeakList_, &TruePeakList::nextRequested, this, &HistoryExplorer::jumpToNextTruePeak);
  connect(truePeakList_, &TruePeakList::eventChosen, this, &HistoryExplorer::jumpTo);
  findEvents();
  // `refresh` reads the toggles, so it can run only after all of them have been made.
  refresh();
  // The choices of the last run, each applied through its own toggle; each remembered when
  // changed.
  for (QAction* toggle :
       {relativeScale_, truePeakCurve_, truePeakListShown_, distributionShown_, overviewAlways_}) {
    // Restoring comes after the connections above, so a stored true takes effect like a click, and
    // before the saving connection below, so that loading does not write the setting back.
    toggle->setChecked(settings::loadViewChoice(toggle->objectName()));
    connect(toggle, &QAction::toggled, this,
            [toggle](bool chosen) { settings::saveViewChoice(toggle->objectName(), chosen); });
  }
}

// The object name is also the key under which the choice is stored: it must be unique, and
// renaming it loses the remembered choice.
QAction* HistoryExplorer::addToggle(QMenu* menu, const QString& text, const QString& name) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  action->setCheckable(true);
  return action;
}

void HistoryExplorer::setFeed(std::shared_ptr<const HistoryFeed> feed) {
  // A null feed becomes an empty one, so `feed_` can be dereferenced everywhere without a check.
  feed_ = feed != nullptr ? std::move(feed) : std::make_shared<const HistoryFeed>();
  findEvents();
  refresh();
}

void HistoryExplorer::setTruePeakCeiling(double dbtp) {
  ceilingDb_ = dbtp;
  graph_->setTruePeakCeiling(dbtp);
  findEvents();
}

void HistoryExplorer::followDecorations() {
  const HistoryDecorations& decorations = graph_->drawing().decorations();
  const bool truePeakCeiling = decorations.ceilingDb && decorations.ceilingIsTruePeak;
  setTruePeakCeiling(truePeakCeiling ? *decorations.ceilingDb : kDefaultTruePeakCeiling);
  refresh();
}

void HistoryExplorer::findEvents() {
  // The last argument tells the list whether there is true-peak data at all, which an empty event
  // list alone would not show.
  truePeakList_->setEvents(truePeakEvents(feed_->truePeak, feed_->stepSeconds, ceilingDb_),
                           ceilingDb_, !feed_->truePeak.empty());
}

void HistoryExplorer::jumpToNextTruePeak() {
  if (const auto next = nextEvent(truePeakList_->events(), playSeconds_, feed_->stepSeconds)) {
    jumpTo(*next);
  }
}

void HistoryExplorer::jumpTo(std::size_t event) {
  const auto& events = truePeakList_->events();
  if (event >= events.size()) return;
  const double seconds = events[event].startSeconds;
  truePeakList_->select(event);
  playSeconds_ = seconds;  // the next jump goes on from here, before playback reports it
  graph_->centreOn(seconds);
  emit pressedAt(seconds);
}

void HistoryExplorer::refresh() {
  const ViewSpan& view = graph_->view();
  const TimeSpan shown = view.shown();
  const TimeSpan whole = view.whole();
  overview_->setFeed(feed_, graph_->drawing().levels());
  overview_->setShown(shown);
  overview_->setVisible(view.isZoomed() || overviewAlways_->isChecked());
  settingScrollBar_ = true;
  const int page = milliseconds(shown.to - shown.from);
  // The bar's value is the left edge of the view, so its maximum is the whole less one page: 600 s
  // with 60 s shown gives 0 to 540000. The range is set before the value, which Qt would otherwise
  // clamp to the old range; `settingScrollBar_` keeps `scrolled` from sending either change back
  // to the graph.
  scrollBar_->setRange(0, std::max(0, milliseconds(whole.to - whole.from) - page));
  scrollBar_->setPageStep(std::max(page, 1));
  scrollBar_->setSingleStep(std::max(page / 10, 1));
  scrollBar_->setValue(milliseconds(shown.from));
  settingScrollBar_ = false;
  scrollBar_->setVisible(view.isZoomed());
  wholeButton_->setEnabled(view.isZoomed());
  countDistribution();
}

void HistoryExplorer::countDistribution() {
  // `isHidden` rather than `isVisible`: a strip that is chosen still counts while its window is
  // not yet on screen.
  if (distribution_->isHidden()) return;  // counted when it is chosen
  const HistoryDrawing& drawing = graph_->drawing();
  const bool relative = relativeScale_->isChecked();
  distribution_->setDistribution(shortTermDistribution(*feed_, drawing.shown(), drawing.levels(),
                                                       relative ? graph_->target() : 0.0),
                                 drawing.levels());
}

ReadoutChoices HistoryExplorer::readoutChoices() const {
  ReadoutChoices choices;
  if (relativeScale_->isChecked()) choices.relativeTo = graph_->target();
  // The readout gives the true peak when either the curve or the list is on.
  choices.truePeak = truePeakCurve_->isChecked() || truePeakListShown_->isChecked();
  return choices;
}

void HistoryExplorer::scrolled(int value) {
  if (settingScrollBar_) return;
  graph_->scrollTo(static_cast<double>(value) / 1000.0);
}

// Hidden widgets take no room in a Qt layout, so all are placed once and later only shown or
// hidden. The stretch of 1 gives spare width and height to the graph.
void HistoryExplorer::placeWithGraph(QVBoxLayout* layout) const {
  auto* graphRow = new QHBoxLayout;
  graphRow->setSpacing(0);
  graphRow->addWidget(graph_, 1);
  graphRow->addWidget(distribution_);
  graphRow->addWidget(truePeakList_);
  layout->addLayout(graphRow, 1);
  layout->addWidget(overview_);
  layout->addWidget(scrollBar_);
}

}  // namespace history
