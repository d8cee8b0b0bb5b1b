// The history window with a delivery specification chosen, from the bundled specifications file:
// the tolerance band and the ceiling on their rows, the stretches above a short-term maximum marked
// in exactly their columns, the verdict line's words for passing, failing and silent files and a
// platform's gain, the PNG export's header and legend, and the choice remembered. With no delivery
// specification chosen the window is as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <limits>
#include <set>

#include "HistoryTestFeeds.h"
#include "SettingsSandbox.h"
#include "audio/verdict/SpecificationFile.h"
#include "audio/verdict/SpecificationParser.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryExport.h"
#include "ui/history/HistoryGraph.h"
#include "ui/history/HistorySettings.h"
#include "ui/history/HistoryVerdict.h"
#include "ui/history/HistoryWindow.h"

namespace {

namespace colours = history::colours;
using history_test::Measured;

constexpr float kSilence = -std::numeric_limits<float>::infinity();

// A plot of 1000 x 301 pixels at (44, 20): 30 s at 33 1/3 pixels a second.
const QSize kGraphSize(44 + 1000 + 12, 20 + 301 + 22);

int ColumnAt(double seconds) { return static_cast<int>(44 + seconds * 1000.0 / 30.0); }

std::set<int> RowsOf(const QImage& image, int x, const QColor& colour) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(x, y) == colour) rows.insert(y);
  }
  return rows;
}

// Text, grey on black: pixels of one grey brighter than the grid's.
int GreyIn(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      count += pixel.red() == pixel.green() && pixel.green() == pixel.blue() &&
               pixel.red() > colours::kGrid.red();
    }
  }
  return count;
}

int CountOf(const QImage& image, const QRect& area, const QColor& colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) == colour;
  }
  return count;
}

const verdict::Specification& Bundled(const std::string& id) {
  static const std::vector<verdict::Specification> all = [] {
    std::vector<verdict::Specification> read;
    std::string error;
    if (!verdict::readBundledSpecifications(read, error)) ADD_FAILURE() << error;
    return read;
  }();
  const verdict::Specification* found = verdict::findSpecification(all, id);
  if (found == nullptr) throw std::runtime_error("no specification " + id);
  return *found;
}

// The graph alone at kGraphSize, drawn as the window draws it for id on feed.
QImage GraphFor(const std::string& id, std::shared_ptr<const history::HistoryFeed> feed) {
  const verdict::Specification& specification = Bundled(id);
  history::HistoryGraph graph;
  graph.resize(kGraphSize);
  graph.setFeed(feed);
  const auto target = history::TargetChooser::targetOf(specification);
  graph.setDecorations(history::decorationsFor(
      specification, verdict::judge(specification, history::measuredValuesOf(*feed)), *feed,
      target.value_or(-23.0)));
  return graph.renderImage(1.0).convertToFormat(QImage::Format_RGB32);
}

TEST(HistorySpecificationGraph, TheToleranceBandAndTheCeilingLieOnTheRowsTheirLevelsMapTo) {
  // EBU R 128 on a file steady at -23 LUFS: the band -24 .. -22 LUFS and the ceiling at
  // -1 dBTP widen the axis to -25 .. 0 LUFS, 12 rows an LU from row 20.
  const QImage image = GraphFor("ebu-r128", Measured(-23.0f, -3.0f));
  for (double seconds : {5.0, 25.0}) {
    const int x = ColumnAt(seconds);
    SCOPED_TRACE(x);
    std::set<int> band;
    for (int row = 284; row <= 308; ++row) band.insert(row);  // -22 .. -24 LUFS
    // The curves, the target and the integrated line at -23 (row 296) cover its middle; the
    // bold short-term curve blends into the rows beside it.
    band.erase(295);
    band.erase(296);
    band.erase(297);
    EXPECT_EQ(RowsOf(image, x, colours::kToleranceBand), band);
    EXPECT_EQ(RowsOf(image, x, colours::kCeiling), std::set<int>{32}) << "-1 dBTP";
  }
  EXPECT_EQ(image.pixelColor(44, 32), colours::kCeiling) << "across the plot";
  EXPECT_EQ(image.pixelColor(1043, 32), colours::kCeiling);
  EXPECT_NE(image.pixelColor(43, 32), colours::kCeiling);
  EXPECT_NE(image.pixelColor(1044, 32), colours::kCeiling);
  EXPECT_EQ(CountOf(image, image.rect(), colours::kMarked), 0) << "R 128 has no short-term limit";
}

TEST(HistorySpecificationGraph, AStretchAboveTheShortTermMaximumIsMarkedInExactlyItsColumns) {
  // R 128 s1 allows -18 LUFS short-term: the entries ending at 11.1 .. 14.0 s reach -15, so
  // 11.0 .. 14.0 s is marked, x 410.7 .. 510.7, the columns 410 .. 510 (no time tick among
  // them). The axis spans -30 .. 0 LUFS; row 25 (-0.5 LUFS) holds nothing else.
  auto feed = Measured(-25.0f, -3.0f);
  for (int i = 110; i < 140; ++i) feed->shortTerm[i] = -15.0f;
  feed->maxShortTerm = -15.0f;
  feed->integrated = -23.0f;
  const QImage image = GraphFor("ebu-r128-s1", feed);
  std::set<int> marked;
  for (int x = 0; x < image.width(); ++x) {
    if (image.pixelColor(x, 25) == colours::kMarked) marked.insert(x);
  }
  std::set<int> expected;
  for (int x = 410; x <= 510; ++x) expected.insert(x);
  EXPECT_EQ(marked, expected);
  EXPECT_GT(RowsOf(image, 450, colours::kMarked).size(), 250u) << "the plot's height";

  // Not marked where the check could not be made: the file's length unknown to a limit that
  // counts from 3 s.
  feed->measuredSeconds.reset();
  EXPECT_EQ(CountOf(GraphFor("ebu-r128-s1", feed), QRect(0, 0, 1056, 343), colours::kMarked), 0);
}

TEST(HistorySpecificationGraph, StretchesAboveALimitJoinStepByStep) {
  const std::vector<float> levels = {-20, -17, -17, kSilence, -18, -10, -18.0001f, -17};
  const auto stretches = history::stretchesAbove(levels, 0.5, -18.0);
  ASSERT_EQ(stretches.size(), 3u) << "a level on the limit keeps it";
  EXPECT_DOUBLE_EQ(stretches[0].from, 0.5);
  EXPECT_DOUBLE_EQ(stretches[0].to, 1.5);
  EXPECT_DOUBLE_EQ(stretches[1].from, 2.5);
  EXPECT_DOUBLE_EQ(stretches[1].to, 3.0);
  EXPECT_DOUBLE_EQ(stretches[2].from, 3.5);
  EXPECT_DOUBLE_EQ(stretches[2].to, 4.0);
}

// The window, its settings in a sandbox, its graph kGraphSize wide.
class HistorySpecificationWindow : public testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    window = std::make_unique<history::HistoryWindow>(nullptr);
    window->resize(kGraphSize.width(), 560);
    window->setFeed(history_test::Staircase());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Chooses the list's entry of text as a user does.
  void ChooseEntry(const QString& text) {
    QComboBox* list = window->targetChooser()->presets();
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
  }

  SettingsSandbox settings_;
  std::unique_ptr<history::HistoryWindow> window;
};

TEST_F(HistorySpecificationWindow, TheVerdictLineSaysWhatTheAnalyserSays) {
  ChooseEntry("Check against EBU R 128");
  struct Case {
    float integrated;
    float truePeak;
    QLocale::Language language;
    const char* line;
    QColor colour;
  };
  for (const Case& c : {
           Case{-23.0f, -3.0f, QLocale::English, "EBU R 128: PASS", colours::kPass},
           Case{-23.0f, -0.3f, QLocale::English, "EBU R 128: FAIL: true peak -0.3 dBTP > -1.0",
                colours::kFail},
           Case{-23.0f, -0.3f, QLocale::German, "EBU R 128: FAIL: true peak -0,3 dBTP > -1,0",
                colours::kFail},
           // One decimal would read -22.0 against -22.0: two show why it fails.
           Case{-21.96f, -3.0f, QLocale::English,
                "EBU R 128: FAIL: integrated loudness -21.96 LUFS > -22.0", colours::kFail},
           Case{kSilence, kSilence, QLocale::English,
                "EBU R 128: NOT MEASURABLE: integrated loudness (no value: silent, or too short "
                "to measure)",
                colours::kAxisText},
       }) {
    SCOPED_TRACE(c.line);
    const QLocale saved;
    QLocale::setDefault(QLocale(c.language));
    window->setFeed(Measured(c.integrated, c.truePeak));
    QLocale::setDefault(saved);
    EXPECT_TRUE(window->verdictLine()->isVisible());
    EXPECT_EQ(window->verdictLine()->text(), QString::fromUtf8(c.line));
    EXPECT_EQ(window->verdictLine()->palette().color(QPalette::WindowText), c.colour);
  }
}

TEST_F(HistorySpecificationWindow, WhileNothingIsMeasuredThereIsNoVerdictButTheReason) {
  // What the window is fed before a load, while one measures and when a file cannot be
  // opened: no value at all, which a verdict would read as a silent file's.
  ChooseEntry("Check against EBU R 128");
  for (const char* reason :
       {"No file loaded yet.", "Measuring...", "The file could not be opened."}) {
    SCOPED_TRACE(reason);
    auto feed = std::make_shared<history::HistoryFeed>();
    feed->fileName = "/music/unmeasured.wav";
    feed->reason = reason;
    window->setFeed(feed);
    EXPECT_FALSE(window->verdict().has_value());
    EXPECT_TRUE(window->verdictLine()->isVisible());
    EXPECT_EQ(window->verdictLine()->text().toStdString(),
              std::string("EBU R 128: no verdict. ") + reason);
    EXPECT_EQ(window->verdictLine()->palette().color(QPalette::WindowText), colours::kAxisText);
    // What the file will be judged against still shows.
    const QImage image = window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountOf(image, image.rect(), colours::kToleranceBand), 0);
    EXPECT_GT(CountOf(image, image.rect(), colours::kCeiling), 0);
  }
  // A silent file is measured: its verdict stands (the verdict line test words it).
  window->setFeed(Measured(kSilence, kSilence));
  ASSERT_TRUE(window->verdict().has_value());
  EXPECT_FALSE(window->verdict()->pass.has_value());
}

TEST_F(HistorySpecificationWindow, APlatformShowsItsGainAndTheLevelHeard) {
  // Spotify lifts a file at -20 LUFS peaking at -5 dBTP by 4 dB, to -1 dBTP: -16 LUFS heard.
  window->setFeed(Measured(-20.0f, -5.0f));
  ChooseEntry("Preview on Spotify (normal)");
  EXPECT_EQ(window->verdictLine()->text(), "Spotify (normal): gain +4.0 dB, plays at -16.0 LUFS");
  EXPECT_EQ(window->targetChooser()->value(), -14.0) << "the platform's reference";
  EXPECT_EQ(window->graph()->target(), -14.0);
  // Louder than the reference: turned down, whatever the peaks.
  window->setFeed(Measured(-9.5f, -0.1f));
  EXPECT_EQ(window->verdictLine()->text(), "Spotify (normal): gain -4.5 dB, plays at -14.0 LUFS");
  const QImage image = window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(CountOf(image, image.rect(), colours::kToleranceBand), 0);
  EXPECT_EQ(CountOf(image, image.rect(), colours::kCeiling), 0);
}

TEST_F(HistorySpecificationWindow, ThePngExportCarriesAHeaderAndALegend) {
  window->setFeed(Measured(-23.0f, -0.3f));
  ChooseEntry("Check against EBU R 128");
  const QLocale english(QLocale::English);
  const history::ExportHeader header =
      history::exportHeader(window->graph()->feed(), window->verdict(), english);
  EXPECT_EQ(header.fileName, "measured.wav");
  EXPECT_EQ(header.values,
            "Integrated -23.0 LUFS   LRA 0.0 LU   Max momentary -23.0 LUFS   Max short-term "
            "-23.0 LUFS   Sample peak -0.8 dBFS   True peak -0.3 dBTP   PLR 22.7 dB");
  EXPECT_EQ(header.verdict, "EBU R 128: FAIL: true peak -0.3 dBTP > -1.0");

  const QImage image = window->exportImage(1.0).convertToFormat(QImage::Format_RGB32);
  const QSize graph = window->graph()->size();
  const int headerHeight = history::exportHeaderHeight(header, graph.width());
  ASSERT_EQ(image.width(), graph.width());
  ASSERT_GT(image.height(), headerHeight + graph.height());
  const QRect headerArea(0, 0, graph.width(), headerHeight);
  const QRect graphArea(QPoint(0, headerHeight), graph);
  const QRect legendArea(0, graphArea.bottom() + 1, graph.width(),
                         image.height() - graphArea.bottom() - 1);
  EXPECT_EQ(image.copy(graphArea),
            window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32));
  // The name in white, the values in grey, the failed verdict in red.
  EXPECT_GT(CountOf(image, headerArea, colours::kPlayLine), 20);
  EXPECT_GT(GreyIn(image, headerArea), 200) << "the values";
  EXPECT_GT(CountOf(image, headerArea, colours::kFail), 20);
  for (const QColor& swatch :
       {colours::kMomentary, colours::kShortTerm, colours::kIntegrated, colours::kRangeBand,
        colours::kTarget, colours::kToleranceBand, colours::kCeiling}) {
    EXPECT_GE(CountOf(image, legendArea, swatch), 18) << swatch.name().toStdString();
  }
  EXPECT_GT(GreyIn(image, legendArea), 200) << "the legend's words";
  EXPECT_EQ(window->exportImage(2.0).size(), image.size() * 2) << "at a pixel ratio of 2";
}

TEST(HistorySpecificationExport, OnANarrowPictureTheLinesWrapAndTheLegendFlowsOnToMoreRows) {
  auto feed = Measured(-23.0f, -0.3f);
  feed->fileName = "/music/" + std::string(200, 'n') + ".wav";
  const verdict::Specification& specification = Bundled("ebu-r128");
  const verdict::Verdict verdict = verdict::judge(specification, history::measuredValuesOf(*feed));
  const history::HistoryDrawing drawing(
      feed, history::decorationsFor(specification, verdict, *feed, -23.0));
  const QLocale english(QLocale::English);
  const history::ExportHeader header = history::exportHeader(*feed, verdict, english);
  EXPECT_GT(history::exportHeaderHeight(header, 320), history::exportHeaderHeight(header, 1056))
      << "the values wrap";
  EXPECT_GT(history::exportLegendHeight(drawing, 320, english),
            history::exportLegendHeight(drawing, 1056, english));

  const QSize graph(320, 160);
  const QImage image = history::exportPicture(drawing, graph, 1.0, header, english)
                           .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.width(), 320);
  const int legendTop = history::exportHeaderHeight(header, 320) + graph.height();
  const QRect legendArea(0, legendTop, 320, image.height() - legendTop);
  ASSERT_EQ(legendArea.height(), history::exportLegendHeight(drawing, 320, english));
  // Every swatch inside the picture, none pushed past its right edge.
  for (const QColor& swatch :
       {colours::kMomentary, colours::kShortTerm, colours::kIntegrated, colours::kRangeBand,
        colours::kTarget, colours::kToleranceBand, colours::kCeiling}) {
    EXPECT_GE(CountOf(image, legendArea, swatch), 18) << swatch.name().toStdString();
  }
}

TEST(HistorySpecificationExport, AWrappedHeaderNeverTearsAReadingAcrossTwoRows) {
  // "PLR" at the end of one row and "15,7 dB" at the start of the next reads as nonsense;
  // so does "-16,0 LUFS >" above "-22,0".
  auto feed = Measured(-16.0f, -0.3f);
  const verdict::Specification& specification = Bundled("ebu-r128");
  const verdict::Verdict verdict = verdict::judge(specification, history::measuredValuesOf(*feed));
  const history::ExportHeader header =
      history::exportHeader(*feed, verdict, QLocale(QLocale::German));
  const QString values = QString::fromUtf8(
      "Integrated -16,0 LUFS   LRA 0,0 LU   Max momentary -16,0 LUFS   Max short-term -16,0 "
      "LUFS   Sample peak -0,8 dBFS   True peak -0,3 dBTP   PLR 15,7 dB");
  const QString verdictLine = QString::fromUtf8(
      "EBU R 128: FAIL: integrated loudness -16,0 LUFS > -22,0; true peak -0,3 dBTP > -1,0");
  ASSERT_EQ(header.values, values);
  ASSERT_EQ(header.verdict, verdictLine);
  const QStringList groups = values.split(QStringLiteral("   "));
  for (int width : {320, 400, 480, 560, 640, 720, 900}) {
    SCOPED_TRACE(width);
    const QStringList rows = history::exportHeaderRows(header, width);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.first(), "measured.wav");
    const qsizetype verdictStart = rows.indexOf(QRegularExpression(QStringLiteral("EBU R 128.*")));
    ASSERT_GT(verdictStart, 1);
    // Every row of values is whole groups, and together they are all of them in order.
    QStringList valueRows = rows.mid(1, verdictStart - 1);
    EXPECT_EQ(valueRows.join(QStringLiteral("   ")).toStdString(), values.toStdString());
    for (const QString& row : valueRows) {
      for (const QString& group : row.split(QStringLiteral("   "))) {
        EXPECT_TRUE(groups.contains(group)) << group.toStdString() << " in " << row.toStdString();
      }
    }
    const QStringList verdictRows = rows.mid(verdictStart);
    EXPECT_EQ(verdictRows.join(u' ').toStdString(), verdictLine.toStdString());
    for (const char* reading : {"-16,0 LUFS > -22,0", "-0,3 dBTP > -1,0"}) {
      EXPECT_TRUE(std::any_of(verdictRows.begin(), verdictRows.end(), [&](const QString& row) {
        return row.contains(reading);
      })) << reading;
    }
  }
  EXPECT_GT(history::exportHeaderRows(header, 320).size(), 4) << "narrow, the lines wrap";
}

TEST_F(HistorySpecificationWindow, TheChoiceIsRememberedAcrossRuns) {
  ChooseEntry("Check against ATSC A/85");
  EXPECT_EQ(window->targetChooser()->value(), -24.0);
  window.reset();
  Open();
  const history::TargetChooser& chooser = *window->targetChooser();
  ASSERT_NE(chooser.specification(), nullptr);
  EXPECT_EQ(chooser.specification()->id, "atsc-a85");
  EXPECT_EQ(chooser.presets()->currentText(), "Check against ATSC A/85");
  EXPECT_EQ(chooser.value(), -24.0);
  EXPECT_TRUE(window->verdictLine()->isVisible());

  // A typed value leaves the delivery specification, and the next run has none.
  window->targetChooser()->typed()->setValue(-18.0);
  EXPECT_EQ(chooser.specification(), nullptr);
  EXPECT_FALSE(window->verdictLine()->isVisible());
  window.reset();
  Open();
  EXPECT_EQ(window->targetChooser()->specification(), nullptr);
  EXPECT_EQ(window->targetChooser()->value(), -18.0);
  EXPECT_EQ(window->targetChooser()->presets()->currentText(), "Typed value");

  // A remembered id that the file no longer has: no delivery specification, the target as stored.
  history::settings::saveSpecification("withdrawn-spec");
  window.reset();
  Open();
  EXPECT_EQ(window->targetChooser()->specification(), nullptr);
  EXPECT_EQ(window->targetChooser()->value(), -18.0);
}

TEST_F(HistorySpecificationWindow, WithoutASpecificationTheWindowIsAsItWas) {
  const history::TargetChooser& chooser = *window->targetChooser();
  EXPECT_EQ(chooser.specification(), nullptr);
  EXPECT_EQ(chooser.presets()->currentText(), "EBU R 128 (-23 LUFS)");
  EXPECT_FALSE(window->verdictLine()->isVisible());
  EXPECT_FALSE(window->verdict().has_value());
  // The list as wide as its presets need, as when it held nothing else.
  QComboBox presetsOnly;
  for (const char* text :
       {"EBU R 128 (-23 LUFS)", "ATSC A/85 (-24 LUFS)", "-16 LUFS", "-14 LUFS", "Typed value"}) {
    presetsOnly.addItem(QString::fromUtf8(text));
  }
  EXPECT_EQ(chooser.presets()->width(), presetsOnly.sizeHint().width());
  // And as tall: a row taller would take it from the graph and move its levels' rows.
  EXPECT_EQ(chooser.presets()->height(), presetsOnly.sizeHint().height());
  const QImage image = window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
  for (const QColor& colour : {colours::kToleranceBand, colours::kCeiling, colours::kMarked}) {
    EXPECT_EQ(CountOf(image, image.rect(), colour), 0) << colour.name().toStdString();
  }
  // Choosing a delivery specification and then a preset of the same level is the preset alone
  // again.
  ChooseEntry("Check against EBU R 128");
  EXPECT_TRUE(window->verdictLine()->isVisible());
  ChooseEntry("EBU R 128 (-23 LUFS)");
  EXPECT_EQ(chooser.specification(), nullptr);
  EXPECT_FALSE(window->verdictLine()->isVisible());
  QApplication::processEvents();  // the graph takes back the verdict line's height
  EXPECT_EQ(window->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32), image);
  // "Typed value" leaves a delivery specification too, its level kept in the box to type over.
  ChooseEntry("Check against ATSC A/85");
  ChooseEntry("Typed value");
  EXPECT_EQ(chooser.specification(), nullptr);
  EXPECT_EQ(chooser.value(), -24.0);
  EXPECT_EQ(chooser.presets()->currentText(), "Typed value");
  EXPECT_FALSE(window->verdictLine()->isVisible());
}

}  // namespace
