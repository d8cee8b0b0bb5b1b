// The loudness history view fed by hand, pixel by pixel: the curves on the rows their
// levels map to, the target, integrated and band rows, silence as a gap, a new feed replacing
// the old one, the empty graph with its reason, sharpness at a device pixel ratio of 2, the
// play line, the pointer's readout, the target chooser and what the window remembers, and
// the two exports through the file dialog. A delivery specification's drawing and verdict:
// HistorySpecificationTest.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <set>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "HistoryTestFeeds.h"
#include "LoadThroughDialog.h"
#include "SettingsSandbox.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryExport.h"
#include "ui/history/HistoryGraph.h"
#include "ui/history/HistoryWindow.h"

namespace {

namespace colours = history::colours;
using history::HistoryGraph;
using history_test::Flat;
using history_test::Staircase;

// The graph's size for a plot of 1000 x 301 pixels at (44, 20): the staircase's 30 s at
// 33 1/3 pixels a second; its axis of -35 .. -5 LUFS at 10 pixels an LU.
const QSize kGraphSize(44 + 1000 + 12, 20 + 301 + 22);

int ColumnAt(double seconds) { return static_cast<int>(44 + seconds * 1000.0 / 30.0); }

// The rows of column x that are exactly colour.
std::set<int> RowsOf(const QImage& image, int x, const QColor& colour) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(x, y) == colour) rows.insert(y);
  }
  return rows;
}

// Pixels anywhere in the image whose colour is exactly colour.
int CountOf(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  }
  return count;
}

class HistoryView : public testing::Test {
 protected:
  void SetUp() override {
    graph.resize(kGraphSize);
    graph.setTarget(-23.0);
    graph.setFeed(Staircase());
  }

  QImage Picture() { return graph.renderImage(1.0).convertToFormat(QImage::Format_RGB32); }

  HistoryGraph graph;
};

TEST_F(HistoryView, TheShortTermCurveLiesOnTheRowsItsLevelsMapTo) {
  const history::PlotMapping plot = graph.mapping();
  ASSERT_EQ(plot.rowOfLevel(-5), 20) << "the axis' top on the plot's first row";
  ASSERT_EQ(plot.rowOfLevel(-35), 320) << "its bottom on the last";
  const QImage image = Picture();
  struct Step {
    double from;  // seconds: where the short-term level has settled, to where it changes
    double to;
    double level;
  };
  for (const Step& step : {Step{3.5, 9.8, -30}, Step{13.5, 19.8, -20}, Step{23.5, 29.8, -10}}) {
    SCOPED_TRACE(step.level);
    const int row = plot.rowOfLevel(step.level);
    for (int x = ColumnAt(step.from); x <= ColumnAt(step.to); ++x) {
      ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{row}) << "x " << x;
    }
  }
  EXPECT_EQ(plot.rowOfLevel(-30), 270);
  EXPECT_EQ(plot.rowOfLevel(-20), 170);
  EXPECT_EQ(plot.rowOfLevel(-10), 70);
}

TEST_F(HistoryView, TheMomentaryCurveIsThinAndLeadsTheShortTerm) {
  const QImage image = Picture();
  // 1.5 s into the second step the momentary level is -20, the short-term still -30.
  for (int x = ColumnAt(11.0); x <= ColumnAt(12.5); ++x) {
    ASSERT_EQ(RowsOf(image, x, colours::kMomentary), std::set<int>{170}) << "x " << x;
    ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{270}) << "x " << x;
  }
}

TEST_F(HistoryView, TargetIntegratedAndBandLieOnTheirRows) {
  const QImage image = Picture();
  for (double seconds : {4.0, 26.0}) {
    const int x = ColumnAt(seconds);
    SCOPED_TRACE(x);
    EXPECT_EQ(RowsOf(image, x, colours::kTarget), std::set<int>{200});      // -23
    EXPECT_EQ(RowsOf(image, x, colours::kIntegrated), std::set<int>{140});  // -17
    EXPECT_EQ(image.pixelColor(x, 85), colours::kRangeBand) << "-11.5: the band's top";
    EXPECT_EQ(image.pixelColor(x, 84), colours::kBackground);
    EXPECT_EQ(image.pixelColor(x, 255), colours::kRangeBand) << "-28.5: the band's bottom";
    EXPECT_EQ(image.pixelColor(x, 256), colours::kBackground);
  }
  // The lines run the plot's width, not beyond.
  EXPECT_EQ(image.pixelColor(44, 200), colours::kTarget);
  EXPECT_EQ(image.pixelColor(1043, 200), colours::kTarget);
  EXPECT_NE(image.pixelColor(43, 200), colours::kTarget);
  EXPECT_NE(image.pixelColor(1044, 200), colours::kTarget);
}

TEST_F(HistoryView, SilenceLeavesAGap) {
  const QImage image = Picture();
  for (int x = 44; x < ColumnAt(0.3); ++x) {
    EXPECT_TRUE(RowsOf(image, x, colours::kShortTerm).empty()) << x;
    EXPECT_TRUE(RowsOf(image, x, colours::kMomentary).empty()) << x;
  }
}

TEST_F(HistoryView, ANewFeedReplacesTheCurvesAndRefitsTheAxis) {
  graph.setFeed(Flat(-40.0f));
  // Now -45 .. -20 LUFS over 301 rows: 12 pixels an LU.
  const history::PlotMapping plot = graph.mapping();
  EXPECT_EQ(plot.rowOfLevel(-40), 260);
  const QImage image = Picture();
  for (int x = ColumnAt(1.0); x <= ColumnAt(29.0); ++x) {
    ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{260}) << x;
  }
  EXPECT_EQ(RowsOf(image, ColumnAt(4.0), colours::kTarget), std::set<int>{56});
  EXPECT_EQ(CountOf(image, colours::kRangeBand), 0) << "the earlier file's band";
  EXPECT_EQ(CountOf(image, colours::kIntegrated), 0) << "the earlier file's integrated line";
}

TEST_F(HistoryView, AnEmptyFeedShowsNoCurvesButItsReason) {
  auto empty = std::make_shared<history::HistoryFeed>();
  empty->reason = "The file could not be opened.";
  graph.setFeed(empty);
  const QImage image = Picture();
  for (const QColor& colour : {colours::kShortTerm, colours::kMomentary, colours::kRangeBand,
                               colours::kIntegrated, colours::kPlayLine}) {
    EXPECT_EQ(CountOf(image, colour), 0) << colour.name().toStdString();
  }
  // The reason's text, grey on black in the plot's middle, and nothing else there.
  int text = 0;
  const QImage middle = image.copy(44, 20 + 120, 1000, 60);
  for (int y = 0; y < middle.height(); ++y) {
    for (int x = 0; x < middle.width(); ++x) {
      const QColor pixel = middle.pixelColor(x, y);
      const bool grey = pixel.red() == pixel.green() && pixel.green() == pixel.blue();
      text += grey && pixel.red() > colours::kGrid.red();
    }
  }
  EXPECT_GT(text, 100) << "the reason, in the plot's middle";
  EXPECT_EQ(graph.feed().reason, "The file could not be opened.");
  // Exactly what a graph that never saw the staircase shows.
  HistoryGraph fresh;
  fresh.resize(kGraphSize);
  fresh.setFeed(empty);
  EXPECT_EQ(fresh.renderImage(1.0).convertToFormat(QImage::Format_RGB32), image);
}

TEST_F(HistoryView, SharpAtADevicePixelRatioOf2) {
  const QImage image = graph.renderImage(2.0).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), kGraphSize * 2);
  const int x = 2 * ColumnAt(4.0);
  // Each logical row is two device rows, with nothing blended at the edges.
  EXPECT_EQ(RowsOf(image, x, colours::kTarget), (std::set<int>{400, 401}));
  EXPECT_EQ(image.pixelColor(x, 399), colours::kRangeBand);
  EXPECT_EQ(image.pixelColor(x, 402), colours::kRangeBand);
  EXPECT_EQ(image.pixelColor(x, 170), colours::kRangeBand);
  EXPECT_EQ(image.pixelColor(x, 169), colours::kBackground);
  EXPECT_EQ(image.pixelColor(x, 511), colours::kRangeBand);
  EXPECT_EQ(image.pixelColor(x, 512), colours::kBackground);
  // The bold curve is four device rows around row 270's middle, with black on either side.
  EXPECT_EQ(RowsOf(image, x, colours::kShortTerm), (std::set<int>{539, 540, 541, 542}));
  EXPECT_EQ(image.pixelColor(x, 538), colours::kBackground);
  EXPECT_EQ(image.pixelColor(x, 543), colours::kBackground);
}

TEST_F(HistoryView, ThePlayLineStandsAtThePlayPosition) {
  const auto plotColumn = [&](int x) {
    const QImage shown = graph.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int white = 0;
    for (int y = 20; y < 20 + 301; ++y) white += shown.pixelColor(x, y) == colours::kPlayLine;
    return white;
  };
  graph.setPlayPosition(12.0);
  EXPECT_EQ(plotColumn(444), 301);
  graph.setPlayPosition(15.0);
  EXPECT_EQ(plotColumn(544), 301);
  EXPECT_EQ(plotColumn(444), 0);
  graph.setPlayPosition(std::nullopt);
  EXPECT_EQ(plotColumn(544), 0);
  graph.setPlayPosition(12.0);
  EXPECT_EQ(graph.renderImage(1.0).pixelColor(444, 100), colours::kRangeBand)
      << "the export has no play line";
}

TEST_F(HistoryView, APressReportsTheTimeUnderItWithAnyButton) {
  std::vector<double> pressed;
  QObject::connect(&graph, &HistoryGraph::pressedAt, [&](double s) { pressed.push_back(s); });
  const std::pair<Qt::MouseButton, int> presses[] = {
      {Qt::LeftButton, 294}, {Qt::RightButton, 44}, {Qt::MiddleButton, 1044}, {Qt::LeftButton, 3}};
  for (const auto& [button, x] : presses) {
    QTest::mousePress(&graph, button, Qt::NoModifier, QPoint(x, 100));
    QTest::mouseRelease(&graph, button, Qt::NoModifier, QPoint(x, 100));
  }
  EXPECT_EQ(pressed, (std::vector<double>{7.5, 0.0, 30.0, 0.0}));

  pressed.clear();
  graph.setFeed(std::make_shared<history::HistoryFeed>());  // nothing loaded: no time axis
  QTest::mousePress(&graph, Qt::LeftButton, Qt::NoModifier, QPoint(294, 100));
  EXPECT_TRUE(pressed.empty());
}

// The window around the graph. Its settings go to a sandbox; its graph is kGraphSize wide.
class HistoryWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<history::HistoryWindow>(nullptr);
    window->resize(kGraphSize.width(), 520);
    window->setFeed(Staircase());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->graph()->width(), kGraphSize.width());
  }

  void MovePointer(int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), window->graph()->mapToGlobal(QPointF(x, y)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->graph(), &move);
  }

  QString NumberText(const char* name) {
    return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  SettingsSandbox settings_;
  std::unique_ptr<history::HistoryWindow> window;
};

TEST_F(HistoryWindowTest, TheReadoutShowsTheTimeAndBothLevelsUnderThePointer) {
  const QLocale saved;
  for (const auto& [language, text] :
       {std::pair{QLocale::English, "0:12.0   Momentary -20.0 LUFS   Short-term -30.0 LUFS"},
        std::pair{QLocale::German, "0:12,0   Momentary -20,0 LUFS   Short-term -30,0 LUFS"}}) {
    QLocale::setDefault(QLocale(language));
    MovePointer(444, 100);
    EXPECT_EQ(window->readout()->text(), QString::fromUtf8(text));
  }
  window->setFeed(Staircase());  // the numbers in the locale of the moment
  EXPECT_EQ(NumberText("HistoryIntegrated"), "-17,0 LUFS");
  EXPECT_EQ(NumberText("HistoryMaxMomentary"), "-10,0 LUFS");
  EXPECT_EQ(NumberText("HistoryMaxShortTerm"), "-10,0 LUFS");
  EXPECT_EQ(NumberText("HistoryPlr"), "16,0 dB");
  QLocale::setDefault(saved);

  MovePointer(20, 100);  // the axis' labels, outside the plot
  EXPECT_FALSE(window->readout()->text().contains("Momentary"));
  MovePointer(ColumnAt(0.2), 100);
  EXPECT_EQ(window->readout()->text(), "0:00.1   Momentary -inf LUFS   Short-term -inf LUFS");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window->graph(), &leave);
  EXPECT_FALSE(window->readout()->text().contains("Momentary"));
}

TEST_F(HistoryWindowTest, UnknownNumbersShowAsADash) {
  auto feed = Flat(-20.0f);
  feed->integrated = -std::numeric_limits<float>::infinity();  // a silent file
  feed->truePeakDb = -std::numeric_limits<float>::infinity();
  window->setFeed(feed);
  EXPECT_EQ(NumberText("HistoryMaxMomentary"), QStringLiteral("\u2013"));
  EXPECT_EQ(NumberText("HistoryPlr"), QStringLiteral("\u2013"));
  EXPECT_EQ(NumberText("HistoryIntegrated"), "-inf LUFS");
}

TEST_F(HistoryWindowTest, TheTargetIsChosenOrTypedAndRememberedAcrossRuns) {
  history::TargetChooser& chooser = *window->targetChooser();
  EXPECT_EQ(chooser.value(), -23.0) << "EBU R 128 when nothing is remembered";
  EXPECT_EQ(chooser.presets()->currentIndex(), 0);
  // The target line's rows, and the row its level maps to.
  const auto targetRows = [&] {
    const QImage image = window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
    return RowsOf(image, ColumnAt(4.0), colours::kTarget);
  };
  const auto rowOf = [&](double lufs) {
    return std::set<int>{window->graph()->mapping().rowOfLevel(lufs)};
  };
  EXPECT_EQ(targetRows(), rowOf(-23.0));

  emit chooser.presets()->activated(1);  // ATSC A/85
  EXPECT_EQ(chooser.value(), -24.0);
  EXPECT_EQ(targetRows(), rowOf(-24.0));
  EXPECT_NE(rowOf(-24.0), rowOf(-23.0));

  chooser.typed()->setValue(-18.5);
  EXPECT_EQ(chooser.presets()->currentText(), "Typed value");
  EXPECT_EQ(targetRows(), rowOf(-18.5));

  // The next run's window starts from the typed value; typing a preset's value picks it.
  window.reset();
  history::HistoryWindow next(nullptr);
  EXPECT_EQ(next.targetChooser()->value(), -18.5);
  EXPECT_EQ(next.targetChooser()->presets()->currentText(), "Typed value");
  next.targetChooser()->typed()->setValue(-16.0);
  EXPECT_EQ(next.targetChooser()->presets()->currentText(), "-16 LUFS");
  EXPECT_EQ(next.graph()->target(), -16.0);
}

TEST_F(HistoryWindowTest, ATargetFarFromTheFileStillShows) {
  window->targetChooser()->typed()->setValue(-60.0);
  const history::PlotMapping plot = window->graph()->mapping();
  EXPECT_LE(plot.levels().bottom, -60.0);
  EXPECT_LT(plot.rowOfLevel(-60.0), plot.top() + plot.height() - 1);
}

TEST_F(HistoryWindowTest, SizeAndPlaceAreRememberedAcrossRuns) {
  window->setGeometry(QRect(30, 40, 700, 380));
  window->close();
  window.reset();
  history::HistoryWindow next(nullptr);
  next.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  EXPECT_EQ(next.geometry(), QRect(30, 40, 700, 380));
}

TEST_F(HistoryWindowTest, TheCsvExportHasOneRowPerStep) {
  fixtures::TempDir dir;
  const QString path = QString::fromStdString((dir / "history").string());  // no suffix typed
  AnswerFileDialog(window->exportDialog(), path);
  window->saveCsvButton()->click();
  QFile file(path + ".csv");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> rows = file.readAll().split('\n');
  ASSERT_EQ(rows.size(), 1 + 300 + 1) << "header, rows, and the empty piece after the last \\n";
  EXPECT_EQ(rows[0], "time_s,momentary_lufs,short_term_lufs");
  EXPECT_EQ(rows[1], "0.100,,");
  EXPECT_EQ(rows[4], "0.400,-30.00,-30.00");
  EXPECT_EQ(rows[120], "12.000,-20.00,-30.00");
  EXPECT_EQ(rows[300], "30.000,-10.00,-10.00");
}

// The graph at its size between the header and the legend (HistorySpecificationTest.cpp
// reads those two).
TEST_F(HistoryWindowTest, ThePngExportIsTheGraphAtItsSizeBetweenHeaderAndLegend) {
  fixtures::TempDir dir;
  const QString path = QString::fromStdString((dir / "graph.png").string());
  AnswerFileDialog(window->exportDialog(), path);
  window->savePngButton()->click();
  const QImage saved(path);
  ASSERT_FALSE(saved.isNull());
  const QSize graph = window->graph()->size() * window->graph()->devicePixelRatioF();
  ASSERT_EQ(saved.width(), graph.width());
  ASSERT_GT(saved.height(), graph.height() + 40) << "a header and a legend";
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
            window->exportImage(1.0).convertToFormat(QImage::Format_RGB32));
  const int headerHeight = history::exportHeaderHeight(
      history::exportHeader(window->graph()->feed(), std::nullopt, QLocale()), graph.width());
  EXPECT_EQ(saved.copy(QRect(QPoint(0, headerHeight), graph)).convertToFormat(QImage::Format_RGB32),
            window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32));
}

TEST_F(HistoryWindowTest, AFailedExportSaysSoAndLeavesNoFile) {
  fixtures::TempDir dir;
  const QString path = QString::fromStdString((dir / "missing" / "history.csv").string());
  BoxCatcher catcher;
  EXPECT_FALSE(window->saveCsv(path).isEmpty());
  EXPECT_FALSE(window->savePng(path).isEmpty());
  AnswerFileDialog(window->exportDialog(), path);
  window->saveCsvButton()->click();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(catcher.boxes[0].text.contains(path));
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(HistoryWindowTest, NothingToExportWithoutCurves) {
  window->setFeed(std::make_shared<history::HistoryFeed>());
  EXPECT_FALSE(window->savePngButton()->isEnabled());
  EXPECT_FALSE(window->saveCsvButton()->isEnabled());
  window->setFeed(Staircase());
  EXPECT_TRUE(window->saveCsvButton()->isEnabled());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Loudness history \u2013 staircase.wav"));
}

}  // namespace
