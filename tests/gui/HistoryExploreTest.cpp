// Exploring the history, fed by hand: the zoomed curve on its rows, the drag that zooms and the
// press that still seeks, the wheel, the scroll bar and the return to the whole, the overview's
// frame, the scale relative to the target, the moments above the true-peak ceiling with the
// jump to the next, and the distribution of the short-term loudness.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <set>

#include "HistoryTestFeeds.h"
#include "SettingsSandbox.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryExport.h"
#include "ui/history/HistoryGraph.h"
#include "ui/history/HistoryScale.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/LoudnessDistribution.h"
#include "ui/history/TruePeakEvents.h"

namespace {

namespace colours = history::colours;
using history::HistoryGraph;
using history::TimeSpan;
using history_test::Staircase;

// A plot of 1000 x 301 pixels at (44, 20); the staircase's axis is -35 .. -5 LUFS, 10 rows an
// LU: -30 on row 270, -20 on row 170, -10 on row 70.
const QSize kGraphSize(44 + 1000 + 12, 20 + 301 + 22);

std::set<int> RowsOf(const QImage& image, int x, const QColor& colour) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(x, y) == colour) rows.insert(y);
  }
  return rows;
}

void ExpectSpan(const TimeSpan& span, double from, double to) {
  EXPECT_NEAR(span.from, from, 1e-9);
  EXPECT_NEAR(span.to, to, 1e-9);
}

class HistoryZoom : public testing::Test {
 protected:
  void SetUp() override {
    graph.resize(kGraphSize);
    graph.setFeed(Staircase());
  }
  QImage Picture() { return graph.renderImage(1.0).convertToFormat(QImage::Format_RGB32); }
  // The column of a time in a view of from .. from + seconds.
  static int ColumnIn(double from, double seconds, double at) {
    return static_cast<int>(44 + (at - from) * 1000.0 / seconds);
  }
  void Wheel(int x, int notches, Qt::KeyboardModifiers modifiers) {
    QWheelEvent wheel(QPointF(x, 100), graph.mapToGlobal(QPointF(x, 100)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&graph, &wheel);
  }
  HistoryGraph graph;
};

TEST_F(HistoryZoom, AZoomedRangeDrawsItsStepsAcrossThePlot) {
  graph.zoomTo(8.0, 14.0);
  ExpectSpan(graph.view().shown(), 8.0, 14.0);
  const QImage image = Picture();
  // The short-term level turns from -30 to -20 at 13 s: 5/6 of the plot's width.
  for (int tenths = 81; tenths <= 127; ++tenths) {
    const int x = ColumnIn(8.0, 6.0, tenths / 10.0);
    ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{270}) << "x " << x;
  }
  for (int tenths = 132; tenths <= 139; ++tenths) {
    const int x = ColumnIn(8.0, 6.0, tenths / 10.0);
    ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{170}) << "x " << x;
  }
  // The momentary level turns at 10.4 s (under the short-term curve before).
  EXPECT_TRUE(RowsOf(image, ColumnIn(8.0, 6.0, 10.2), colours::kMomentary).empty());
  EXPECT_EQ(RowsOf(image, ColumnIn(8.0, 6.0, 10.7), colours::kMomentary), std::set<int>{170});

  graph.scrollTo(20.0);
  ExpectSpan(graph.view().shown(), 20.0, 26.0);
  const QImage scrolled = Picture();
  EXPECT_EQ(RowsOf(scrolled, ColumnIn(20.0, 6.0, 22.5), colours::kShortTerm), std::set<int>{170});
  EXPECT_EQ(RowsOf(scrolled, ColumnIn(20.0, 6.0, 25.5), colours::kShortTerm), std::set<int>{70});
  graph.scrollTo(40.0);
  ExpectSpan(graph.view().shown(), 24.0, 30.0);  // held inside the file

  graph.showWhole();
  EXPECT_FALSE(graph.view().isZoomed());
  EXPECT_EQ(RowsOf(Picture(), 44 + 500, colours::kShortTerm), std::set<int>{170}) << "15 s";
}

TEST_F(HistoryZoom, AShiftDragZoomsAndAPlainPressStillSeeks) {
  std::vector<double> pressed;
  QObject::connect(&graph, &HistoryGraph::pressedAt, [&](double s) { pressed.push_back(s); });
  // 33 1/3 pixels a second: x 344 is 9 s, x 544 is 15 s.
  QTest::mousePress(&graph, Qt::LeftButton, Qt::ShiftModifier, QPoint(544, 100));
  QTest::mouseMove(&graph, QPoint(444, 100));
  QTest::mouseMove(&graph, QPoint(344, 100));
  QTest::mouseRelease(&graph, Qt::LeftButton, Qt::ShiftModifier, QPoint(344, 100));
  EXPECT_TRUE(pressed.empty()) << "a zoom leaves playback where it is";
  ExpectSpan(graph.view().shown(), 9.0, 15.0);

  // A drag of a few pixels is no span; a press without Shift seeks in the zoomed view.
  QTest::mousePress(&graph, Qt::LeftButton, Qt::ShiftModifier, QPoint(500, 100));
  QTest::mouseRelease(&graph, Qt::LeftButton, Qt::ShiftModifier, QPoint(502, 100));
  ExpectSpan(graph.view().shown(), 9.0, 15.0);
  QTest::mousePress(&graph, Qt::LeftButton, Qt::NoModifier, QPoint(544, 100));
  QTest::mouseRelease(&graph, Qt::LeftButton, Qt::NoModifier, QPoint(544, 100));
  EXPECT_EQ(pressed, std::vector<double>{12.0}) << "the middle of 9 .. 15 s";

  // A span narrower than a second is widened about its middle.
  graph.zoomTo(10.0, 10.2);
  ExpectSpan(graph.view().shown(), 9.6, 10.6);
}

TEST_F(HistoryZoom, TheWheelZoomsWithCtrlAndScrollsAlone) {
  Wheel(544, 1, Qt::NoModifier);
  EXPECT_FALSE(graph.view().isZoomed()) << "the whole does not scroll";
  Wheel(544, 1, Qt::ControlModifier);  // about 15 s, a fifth narrower
  ExpectSpan(graph.view().shown(), 3.0, 27.0);
  Wheel(544, 1, Qt::NoModifier);  // a tenth of the 24 s back
  ExpectSpan(graph.view().shown(), 0.6, 24.6);
  Wheel(544, -1, Qt::ControlModifier);  // back to as wide as the whole: the whole
  EXPECT_FALSE(graph.view().isZoomed());
}

TEST_F(HistoryZoom, AZoomedViewTurnsThePageWhenPlaybackRunsOffIt) {
  graph.zoomTo(10.0, 15.0);
  graph.setPlayPosition(14.9);
  graph.setPlayPosition(15.1);
  ExpectSpan(graph.view().shown(), 15.1, 20.1);
  graph.setPlayPosition(2.0);  // a jump back: the view stays
  ExpectSpan(graph.view().shown(), 15.1, 20.1);
  graph.setPlayPosition(21.0);  // outside it, playing on: the user looks elsewhere
  ExpectSpan(graph.view().shown(), 15.1, 20.1);
  graph.setPlayPosition(16.0);
  graph.setPlayPosition(29.0);  // a jump further than the view is wide
  ExpectSpan(graph.view().shown(), 15.1, 20.1);
}

TEST_F(HistoryZoom, AGrowingHistoryKeepsTheZoomedSpanOrFollowsItsEnd) {
  auto longer = Staircase();
  longer->lengthSeconds = 40.0;
  graph.zoomTo(5.0, 10.0);
  graph.setFeed(longer);
  ExpectSpan(graph.view().shown(), 5.0, 10.0);
  graph.zoomTo(30.0, 40.0);
  auto longest = Staircase();
  longest->lengthSeconds = 45.0;
  graph.setFeed(longest);
  ExpectSpan(graph.view().shown(), 35.0, 45.0);
  graph.setFeed(std::make_shared<history::HistoryFeed>());  // a new load starts measuring
  EXPECT_FALSE(graph.view().isZoomed());
}

// The window: the scroll bar, the overview, the keys and the View menu.
class HistoryExploreWindow : public testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<history::HistoryWindow>(nullptr);
    window->resize(kGraphSize.width(), 560);
    window->setFeed(Staircase());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->graph()->width(), kGraphSize.width());
  }
  history::HistoryExplorer& explorer() { return *window->explorer(); }
  HistoryGraph& graph() { return *window->graph(); }

  SettingsSandbox settings_;
  std::unique_ptr<history::HistoryWindow> window;
};

TEST_F(HistoryExploreWindow, TheDefaultViewShowsNoneOfIt) {
  EXPECT_FALSE(graph().view().isZoomed());
  for (QWidget* hidden :
       std::initializer_list<QWidget*>{explorer().overview(), explorer().scrollBar(),
                                       explorer().distribution(), explorer().truePeakList()}) {
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  }
  EXPECT_FALSE(explorer().wholeButton()->isEnabled());
  for (QAction* toggle : {explorer().relativeScaleAction(), explorer().truePeakCurveAction(),
                          explorer().truePeakListAction(), explorer().distributionAction(),
                          explorer().overviewAction()}) {
    EXPECT_FALSE(toggle->isChecked()) << toggle->objectName().toStdString();
  }
}

TEST_F(HistoryExploreWindow, TheViewMenusChoicesAreRememberedAcrossRuns) {
  explorer().relativeScaleAction()->setChecked(true);
  explorer().distributionAction()->setChecked(true);
  graph().zoomTo(5.0, 10.0);
  window.reset();
  history::HistoryWindow next(nullptr);
  next.resize(kGraphSize.width(), 560);
  next.setFeed(Staircase());
  next.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  history::HistoryExplorer& again = *next.explorer();
  EXPECT_TRUE(again.relativeScaleAction()->isChecked());
  EXPECT_TRUE(again.distributionAction()->isChecked());
  EXPECT_TRUE(again.distribution()->isVisible());
  EXPECT_EQ(again.distribution()->distribution().total, 297u) << "counted at once";
  EXPECT_FALSE(again.truePeakListAction()->isChecked());
  EXPECT_FALSE(next.graph()->view().isZoomed()) << "a zoom is not kept";
  HistoryGraph relative;  // what a graph on the relative scale draws at that size
  relative.resize(next.graph()->size());
  relative.setFeed(Staircase());
  relative.setRelativeScale(true);
  EXPECT_EQ(next.graph()->renderImage(1.0), relative.renderImage(1.0));
}

TEST_F(HistoryExploreWindow, TheScrollBarAndTheOverviewShowWhereTheZoomedViewLies) {
  graph().zoomTo(10.0, 20.0);
  QScrollBar& bar = *explorer().scrollBar();
  ASSERT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.value(), 10000);
  EXPECT_EQ(bar.maximum(), 20000) << "milliseconds: 30 s less the 10 s shown";
  EXPECT_EQ(bar.pageStep(), 10000);
  bar.setValue(5000);
  ExpectSpan(graph().view().shown(), 5.0, 15.0);

  history::HistoryOverview& overview = *explorer().overview();
  ASSERT_TRUE(overview.isVisible());
  ASSERT_EQ(overview.width(), kGraphSize.width());
  // The whole 30 s over the graph's 1000 columns: 5 s at x 210.7, 15 s at x 544.
  const QImage strip = overview.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(strip.pixelColor(210, 20), colours::kOverviewFrame);
  EXPECT_EQ(strip.pixelColor(543, 20), colours::kOverviewFrame);
  const auto curveColumns = [&](int from, int to) {
    int count = 0;
    for (int x = from; x < to; ++x) count += !RowsOf(strip, x, colours::kShortTerm).empty();
    return count;
  };
  EXPECT_EQ(curveColumns(212, 542), 330) << "the curve in full inside the frame";
  EXPECT_EQ(curveColumns(0, 210) + curveColumns(545, strip.width()), 0) << "shaded outside";

  QTest::mousePress(&overview, Qt::LeftButton, Qt::NoModifier, QPoint(44 + 800, 20));
  ExpectSpan(graph().view().shown(), 19.0, 29.0);  // centred on the 24 s pressed

  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(graph().view().isZoomed());
  EXPECT_FALSE(overview.isVisible());
  EXPECT_FALSE(bar.isVisible());
  explorer().overviewAction()->setChecked(true);
  EXPECT_TRUE(overview.isVisible()) << "shown over the whole when asked for";

  QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);  // half as wide
  ExpectSpan(graph().view().shown(), 7.5, 22.5);
  EXPECT_TRUE(explorer().wholeButton()->isEnabled());
  explorer().wholeButton()->click();
  EXPECT_FALSE(graph().view().isZoomed());
}

TEST(HistoryRelativeScale, TicksCountFromTheTargetAndCarryTheirSign) {
  struct Case {
    double zero;
    bool relative;
    std::vector<double> levels;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {0.0,
       false,
       {-35, -30, -25, -20, -15, -10, -5},
       {"-35", "-30", "-25", "-20", "-15", "-10", "-5"}},
      {-23.0, true, {-33, -28, -23, -18, -13, -8}, {"-10", "-5", "0", "+5", "+10", "+15"}},
      {-18.5,
       true,
       {-33.5, -28.5, -23.5, -18.5, -13.5, -8.5},
       {"-15", "-10", "-5", "0", "+5", "+10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zero);
    const std::vector<double> ticks = history::levelTicks({-35.0, -5.0}, 5.0, c.zero);
    EXPECT_EQ(ticks, c.levels);
    std::vector<std::string> labels;
    for (double level : ticks) labels.push_back(history::levelTickLabel(level, c.zero, c.relative));
    EXPECT_EQ(labels, c.labels);
  }
}

TEST_F(HistoryZoom, TheRelativeScaleMovesTheGridOntoTheTarget) {
  graph.setTarget(-23.0);
  // At 0.1 s (silence: no curve), the grid's rows: a tick every 2 LU at 10 rows an LU.
  const auto gridRows = [&] { return RowsOf(Picture(), 47, colours::kGrid); };
  std::set<int> lufs;  // -34, -32, .. -6 LUFS
  for (int row = 30; row <= 310; row += 20) lufs.insert(row);
  EXPECT_EQ(gridRows(), lufs);
  graph.setRelativeScale(true);
  std::set<int> relative;  // -12, -10, .. +18 LU from -23 LUFS, less the target and integrated
  for (int row = 20; row <= 320; row += 20) relative.insert(row);
  relative.erase(200);
  relative.erase(140);
  EXPECT_EQ(gridRows(), relative);
  graph.setRelativeScale(false);
  EXPECT_EQ(gridRows(), lufs);
}

// Steps of 100 ms with their true peaks in dBTP: two moments above -1 dBTP (one of three
// steps, one on the ceiling's far side by a hundredth), one exactly on it, one below.
std::shared_ptr<history::HistoryFeed> WithPeaks() {
  auto feed = Staircase();
  feed->truePeak.assign(300, -12.0f);
  feed->truePeak[20] = -0.5f;
  feed->truePeak[21] = 0.3f;
  feed->truePeak[22] = -0.9f;
  feed->truePeak[80] = -1.0f;  // on the ceiling: passes
  feed->truePeak[150] = -3.0f;
  feed->truePeak[251] = -0.99f;
  return feed;
}

TEST(TruePeakEvents, RunsAboveTheCeilingInTimeOrder) {
  const auto feed = WithPeaks();
  const auto events = history::truePeakEvents(feed->truePeak, 0.1, -1.0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NEAR(events[0].startSeconds, 2.0, 1e-9);
  EXPECT_NEAR(events[0].endSeconds, 2.3, 1e-9);
  EXPECT_EQ(events[0].peakDb, 0.3f);
  EXPECT_NEAR(events[1].startSeconds, 25.1, 1e-9);
  EXPECT_EQ(events[1].peakDb, -0.99f);
  EXPECT_EQ(history::truePeakEvents(feed->truePeak, 0.1, -4.0).size(), 4u) << "at -4 dBTP";
  EXPECT_TRUE(history::truePeakEvents({}, 0.1, -1.0).empty());

  using history::nextEvent;
  EXPECT_EQ(nextEvent(events, std::nullopt, 0.1), 0u) << "nothing plays: the first";
  EXPECT_EQ(nextEvent(events, 1.0, 0.1), 0u);
  EXPECT_EQ(nextEvent(events, 2.0, 0.1), 1u) << "playback at the first: the second";
  EXPECT_EQ(nextEvent(events, 26.0, 0.1), 0u) << "after the last: round to the first";
  EXPECT_FALSE(nextEvent({}, 1.0, 0.1));
}

TEST_F(HistoryExploreWindow, TheTruePeakListJumpsToTheNextAndTheViewFollows) {
  window->setFeed(WithPeaks());
  explorer().truePeakListAction()->setChecked(true);
  history::TruePeakList& list = *explorer().truePeakList();
  ASSERT_TRUE(list.isVisible());
  EXPECT_EQ(list.summary()->text(), "2 above -1.0 dBTP");
  ASSERT_EQ(list.list()->topLevelItemCount(), 2);
  EXPECT_EQ(list.list()->topLevelItem(0)->text(0), "0:02.0");
  EXPECT_EQ(list.list()->topLevelItem(0)->text(1), "0.3 dBTP");
  EXPECT_EQ(list.list()->topLevelItem(1)->text(0), "0:25.1");
  EXPECT_EQ(list.list()->topLevelItem(1)->text(1), "-1.0 dBTP") << "-0.99, to one decimal";

  std::vector<double> pressed;
  QObject::connect(window.get(), &history::HistoryWindow::pressedAt,
                   [&](double s) { pressed.push_back(s); });
  graph().zoomTo(0.0, 4.0);
  window->setPlayPosition(3.0);
  list.nextButton()->click();
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_NEAR(pressed[0], 25.1, 1e-9);
  ExpectSpan(graph().view().shown(), 23.1, 27.1);
  EXPECT_EQ(list.list()->currentItem(), list.list()->topLevelItem(1));
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  window->targetChooser()->typed()->setFocus();                   // F3 even from a text box
  QTest::keyClick(window->targetChooser()->typed(), Qt::Key_F3);  // on from 25.1 s: the first
  ASSERT_EQ(pressed.size(), 2u);
  EXPECT_NEAR(pressed[1], 2.0, 1e-9);
  ExpectSpan(graph().view().shown(), 0.0, 4.0);
  graph().setFocus();
  QTest::keyClick(&graph(), Qt::Key_N);
  ASSERT_EQ(pressed.size(), 3u);
  EXPECT_NEAR(pressed[2], 25.1, 1e-9);

  explorer().setTruePeakCeiling(0.0);  // a delivery specification's ceiling
  EXPECT_EQ(list.summary()->text(), "1 above 0.0 dBTP");
  window->setFeed(Staircase());  // no true peak over time
  EXPECT_EQ(list.list()->topLevelItemCount(), 0);
  EXPECT_FALSE(list.nextButton()->isEnabled());
}

TEST_F(HistoryExploreWindow, TheReadoutFollowsTheScaleAndAddsTheTruePeak) {
  window->setFeed(WithPeaks());
  const auto readoutAt = [&](int x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), graph().mapToGlobal(QPointF(x, 100)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&graph(), &move);
    return window->readout()->text();
  };
  // x 117 is 2.19 s; the entry drawn nearest ends at 2.2 s, the step of 0.3 dBTP.
  const int x = 117;
  EXPECT_EQ(readoutAt(x), "0:02.1   Momentary -30.0 LUFS   Short-term -30.0 LUFS");
  explorer().relativeScaleAction()->setChecked(true);
  explorer().truePeakCurveAction()->setChecked(true);
  EXPECT_EQ(readoutAt(x), "0:02.1   Momentary -7.0 LU   Short-term -7.0 LU   True peak 0.3 dBTP");
}

TEST_F(HistoryExploreWindow, TheListTakesTheChosenSpecificationsTruePeakCeiling) {
  window->setFeed(WithPeaks());
  explorer().truePeakListAction()->setChecked(true);
  history::TargetChooser& chooser = *window->targetChooser();
  struct Case {
    const char* id;
    double ceiling;  // dBTP
    const char* summary;
  };
  for (const Case& c : {Case{"netflix-program", -2.0, "3 above -2.0 dBTP"},
                        Case{"ebu-r128", -1.0, "2 above -1.0 dBTP"},
                        Case{"acx-audible", -1.0, "2 above -1.0 dBTP"}}) {  // a sample peak's
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(chooser.setSpecification(c.id));
    EXPECT_EQ(explorer().truePeakCeiling(), c.ceiling);
    EXPECT_EQ(explorer().truePeakList()->summary()->text(), c.summary);
  }
  chooser.typed()->setValue(-20.0);  // a typed target leaves the delivery specification
  EXPECT_EQ(explorer().truePeakCeiling(), -1.0);
}

TEST_F(HistoryExploreWindow, TheTruePeakCurveRaisesTheAxisToItsCeiling) {
  window->setFeed(WithPeaks());
  explorer().truePeakCurveAction()->setChecked(true);
  const history::PlotMapping plot = graph().mapping();
  EXPECT_EQ(plot.levels().top, 5.0) << "room above the 0.3 dBTP step";
  const QImage image = graph().renderImage(1.0).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(RowsOf(image, 44 + 500, colours::kCeiling), std::set<int>{plot.rowOfLevel(-1.0)});
  EXPECT_FALSE(RowsOf(image, 44 + 500, colours::kTruePeak).empty());
  // The PNG export's legend names both.
  QStringList legend;
  for (const auto& entry : history::legendEntries(graph().drawing(), QLocale(QLocale::English))) {
    legend.append(entry.text);
  }
  EXPECT_TRUE(legend.contains("True peak")) << legend.join(", ").toStdString();
  EXPECT_TRUE(legend.contains("Ceiling -1.0 dBTP")) << legend.join(", ").toStdString();
}

// 100 steps at -20 LUFS, 50 at -25 and 25 at -30.5 (and silence, left out): bins of 1 LU.
std::shared_ptr<history::HistoryFeed> KnownShortTerm() {
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->shortTerm.assign(5, history_test::kSilence);
  feed->shortTerm.insert(feed->shortTerm.end(), 100, -20.0f);
  feed->shortTerm.insert(feed->shortTerm.end(), 50, -25.0f);
  feed->shortTerm.insert(feed->shortTerm.end(), 25, -30.5f);
  feed->momentary = feed->shortTerm;
  feed->lengthSeconds = 18.0;
  return feed;
}

TEST_F(HistoryExploreWindow, TheDistributionsBarsAreAsLongAsTheTimeAtEachLevel) {
  window->setFeed(KnownShortTerm());
  explorer().distributionAction()->setChecked(true);
  history::DistributionStrip& strip = *explorer().distribution();
  ASSERT_TRUE(strip.isVisible());
  const history::LoudnessDistribution& bins = strip.distribution();
  EXPECT_EQ(bins.total, 175u);
  EXPECT_EQ(bins.largest, 100u);
  const auto countAt = [&](double lufs) {
    return bins.counts[static_cast<std::size_t>(lufs - bins.lowestBin)];
  };
  EXPECT_EQ(countAt(-20.0), 100u);
  EXPECT_EQ(countAt(-25.0), 50u);
  EXPECT_EQ(countAt(-31.0), 25u) << "-30.5 lies in -31 .. -30";
  EXPECT_EQ(countAt(-21.0), 0u);

  // The bars on the graph's rows: the longest 84 pixels, half and a quarter of it.
  const QImage image = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const history::PlotMapping rows = strip.mapping();
  EXPECT_EQ(rows.rowOfLevel(-20.0), graph().mapping().rowOfLevel(-20.0));
  const auto barLength = [&](double lufs) {
    const int row = (rows.rowOfLevel(lufs) + rows.rowOfLevel(lufs + 1.0)) / 2;
    int length = 0;
    for (int x = 0; x < image.width(); ++x)
      length += image.pixelColor(x, row) == colours::kDistribution;
    return length;
  };
  EXPECT_EQ(barLength(-20.0), 84);
  EXPECT_EQ(barLength(-25.0), 42);
  EXPECT_EQ(barLength(-31.0), 21);
  EXPECT_EQ(barLength(-22.0), 0);

  graph().zoomTo(0.0, 10.0);  // the steps ending by 10 s: 95 at -20
  EXPECT_EQ(strip.distribution().total, 95u);
  EXPECT_EQ(strip.distribution().largest, 95u);
}

}  // namespace
