// The live meter's graph and verdict, fed by hand as a refresh feeds them: the latest minute
// with the newest sound at the right edge and its time labels running on as the history grows,
// a span scrolled back that stays put, the whole measurement on request, another span chosen;
// the chosen delivery specification's band and its verdict line of the sound so far; the PDF report
// of the measurement read back with poppler's pdftotext.
#include <gtest/gtest.h>

#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

#include "HistoryTestFeeds.h"
#include "ScopedEnvironment.h"
#include "SettingsSandbox.h"
#include "ui/history/HistoryColours.h"
#include "ui/live/LiveFeed.h"
#include "ui/live/LiveWindow.h"

namespace {

namespace colours = history::colours;
using history_test::Measured;

// A plot of 1000 x 301 pixels at (44, 20).
const QSize kGraphSize(44 + 1000 + 12, 20 + 301 + 22);
constexpr int kPlotBottom = 20 + 301;

// seconds of a live history, 100 ms entries: -30 LUFS for the first 30 s, -20 LUFS to 60 s,
// -10 LUFS after (the momentary and short-term levels alike). Against the default target of
// -23 LUFS the axis runs -35 .. -5 LUFS, 10 rows an LU: -30 on row 270, -20 on 170, -10 on 70.
std::shared_ptr<history::HistoryFeed> Stairs(int seconds) {
  auto feed = std::make_shared<history::HistoryFeed>();
  for (int i = 0; i < seconds * 10; ++i) {
    const float level = i < 300 ? -30.0f : i < 600 ? -20.0f : -10.0f;
    feed->momentary.push_back(level);
    feed->shortTerm.push_back(level);
  }
  feed->measuredSeconds = seconds;
  feed->fileName = "Monitor of Studio Output";
  return feed;
}

std::set<int> RowsOf(const QImage& image, int x, const QColor& colour) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(x, y) == colour) rows.insert(y);
  }
  return rows;
}

// Records the text drawn onto it and nothing else: the labels a drawing writes.
class TextRecorder : public QPaintEngine {
 public:
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    texts.push_back({at, item.text()});
  }
  Type type() const override { return QPaintEngine::User; }
  std::vector<std::pair<QPointF, QString>> texts;
};

class TextDevice : public QPaintDevice {
 public:
  explicit TextDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable TextRecorder engine;

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  QSize size_;
};

// The time axis' labels under the plot, left to right.
QStringList TimeLabels(const history::HistoryGraph& graph) {
  TextDevice device(graph.size());
  {
    QPainter painter(&device);
    graph.drawing().paint(painter, graph.rect());
  }
  auto texts = device.engine.texts;
  std::sort(texts.begin(), texts.end(),
            [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); });
  QStringList labels;
  for (const auto& [at, text] : texts) {
    if (at.y() > kPlotBottom) labels << text;
  }
  return labels;
}

class LiveGraph : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<live::LiveWindow>(nullptr);
    graph().resize(kGraphSize);
  }
  void TearDown() override { window_.reset(); }
  live::LiveWindow& window() { return *window_; }
  history::HistoryGraph& graph() { return *window_->graph(); }
  QImage Picture() { return graph().renderImage(1.0).convertToFormat(QImage::Format_RGB32); }
  // The column of a time in a view of from .. from + 60 s.
  static int ColumnIn(double from, double at) {
    return static_cast<int>(44 + (at - from) * 1000.0 / 60.0);
  }
  void ExpectShown(double from, double to) {
    EXPECT_NEAR(graph().view().shown().from, from, 1e-9);
    EXPECT_NEAR(graph().view().shown().to, to, 1e-9);
  }
  void ChooseSpan(const QString& text) {
    QComboBox* chooser = window().spanChooser();
    const int index = chooser->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    chooser->setCurrentIndex(index);
    emit chooser->activated(index);
  }

  // The window is never shown: it opens no source, and no sound server is reached.
  ScopedEnvironment noServer_{"PULSE_SERVER", QByteArray("unix:/nonexistent/vellacor-test")};
  SettingsSandbox settings_;
  std::unique_ptr<live::LiveWindow> window_;
};

TEST_F(LiveGraph, TheLatestMinuteScrollsOnWithItsTimeLabels) {
  EXPECT_EQ(window().spanChooser()->currentText(), QStringLiteral("Last 1 min"));
  struct Case {
    int measured;  // seconds
    double from;   // of the minute shown
    QStringList labels;
  };
  for (const Case& c : {
           Case{90,
                30.0,
                {"0:30", "0:35", "0:40", "0:45", "0:50", "0:55", "1:00", "1:05", "1:10", "1:15",
                 "1:20", "1:25", "1:30"}},
           Case{124,
                64.0,
                {"1:05", "1:10", "1:15", "1:20", "1:25", "1:30", "1:35", "1:40", "1:45", "1:50",
                 "1:55", "2:00"}},
       }) {
    SCOPED_TRACE(c.measured);
    window().setFeed(Stairs(c.measured));
    EXPECT_TRUE(graph().view().isZoomed());
    ExpectShown(c.from, c.measured);
    EXPECT_EQ(TimeLabels(graph()), c.labels);
    const QImage image = Picture();
    // Every column of the span has its stair; the newest sound stands at the right edge.
    for (int seconds = static_cast<int>(c.from) + 1; seconds < c.measured; ++seconds) {
      const int row = seconds < 30 ? 270 : seconds < 60 ? 170 : 70;
      const int x = ColumnIn(c.from, seconds + 0.5);
      ASSERT_EQ(RowsOf(image, x, colours::kShortTerm).count(row), 1u) << seconds << " s, x " << x;
    }
    EXPECT_EQ(RowsOf(image, 44 + 999, colours::kShortTerm).count(70), 1u);
  }
  // The overview and the scroll bar show where the minute lies in the whole.
  EXPECT_FALSE(window().explorer()->overview()->isHidden());
  EXPECT_FALSE(window().explorer()->scrollBar()->isHidden());
}

TEST_F(LiveGraph, ItGrowsFromTheLeftOfTheFirstMinute) {
  window().setFeed(Stairs(45));
  EXPECT_FALSE(graph().view().isZoomed());
  ExpectShown(0.0, 60.0);
  EXPECT_EQ(TimeLabels(graph()).constLast(), QStringLiteral("1:00"));
  const QImage image = Picture();
  for (const double seconds : {10.0, 40.0}) {
    EXPECT_FALSE(RowsOf(image, ColumnIn(0.0, seconds), colours::kShortTerm).empty()) << seconds;
  }
  EXPECT_TRUE(RowsOf(image, ColumnIn(0.0, 50.0), colours::kShortTerm).empty()) << "not yet sounded";
}

TEST_F(LiveGraph, AMinuteScrolledBackStaysUntilScrolledToTheEnd) {
  window().setFeed(Stairs(120));
  graph().scrollTo(10.0);
  ExpectShown(10.0, 70.0);
  window().setFeed(Stairs(130));
  ExpectShown(10.0, 70.0);
  EXPECT_EQ(TimeLabels(graph()).constFirst(), QStringLiteral("0:10"));
  graph().scrollTo(1e9);
  ExpectShown(70.0, 130.0);
  window().setFeed(Stairs(140));
  ExpectShown(80.0, 140.0);
}

TEST_F(LiveGraph, TheWholeMeasurementOnRequestAndAnotherSpanChosen) {
  window().setFeed(Stairs(150));
  graph().showWhole();  // Esc, the Whole button
  EXPECT_EQ(window().spanChooser()->currentText(), QStringLiteral("Whole measurement"));
  window().setFeed(Stairs(160));
  EXPECT_FALSE(graph().view().isZoomed());
  ExpectShown(0.0, 300.0);  // the whole's axis widens a step at a time
  ChooseSpan(QStringLiteral("Last 2 min"));
  ExpectShown(40.0, 160.0);
  window().setFeed(Stairs(170));
  ExpectShown(50.0, 170.0);
  ChooseSpan(QStringLiteral("Last 30 s"));
  ExpectShown(140.0, 170.0);
}

TEST_F(LiveGraph, TheSpecificationsBandAndItsVerdictOfTheSoundSoFar) {
  window().setFeed(Measured(-23.0f, -3.0f));
  EXPECT_TRUE(window().verdictLine()->isHidden()) << "no specification chosen";
  ASSERT_TRUE(window().targetChooser()->setSpecification("ebu-r128"));
  struct Case {
    float integrated;
    float truePeak;
    const char* line;
  };
  for (const Case& c : {
           Case{-23.0f, -3.0f,
                "EBU R 128 so far: within its limits: integrated loudness -23.0 LUFS, true peak "
                "-3.0 dBTP"},
           Case{-20.0f, -0.5f,
                "EBU R 128 so far: FAIL: integrated loudness -20.0 LUFS > -22.0, true peak -0.5 "
                "dBTP > -1.0"},
       }) {
    SCOPED_TRACE(c.line);
    window().setFeed(Measured(c.integrated, c.truePeak));
    EXPECT_FALSE(window().verdictLine()->isHidden());
    EXPECT_EQ(window().verdictLine()->text(), QString::fromUtf8(c.line));
    EXPECT_FALSE(window().verdictLine()->text().contains(QStringLiteral("PASS")));
  }
  auto silent = Measured(-23.0f, -3.0f);
  silent->integrated = history_test::kSilence;
  window().setFeed(silent);
  EXPECT_EQ(window().verdictLine()->text(),
            "EBU R 128 so far: not measurable yet: integrated loudness (no value yet), true peak "
            "-3.0 dBTP");

  // The band -24 .. -22 LUFS and the ceiling at -1 dBTP widen the axis to -25 .. 0 LUFS, 12
  // rows an LU from row 20, as in the history window.
  window().setFeed(Measured(-23.0f, -3.0f));
  const QImage image = Picture();
  const int x = ColumnIn(0.0, 15.0);
  std::set<int> band;
  for (int row = 284; row <= 308; ++row) band.insert(row);
  band.erase(295);  // the curves, the target and the integrated line at -23 LUFS (row 296)
  band.erase(296);
  band.erase(297);
  EXPECT_EQ(RowsOf(image, x, colours::kToleranceBand), band);
  EXPECT_EQ(RowsOf(image, x, colours::kCeiling), std::set<int>{32});
}

TEST_F(LiveGraph, APlatformPreviewsItsGainSoFar) {
  window().setFeed(Measured(-20.0f, -5.0f));
  ASSERT_TRUE(window().targetChooser()->setSpecification("spotify"));
  EXPECT_EQ(window().verdictLine()->text(),
            "Spotify (normal) so far: gain +4.0 dB, plays at -16.0 LUFS");
}

// What a poppler tool prints with arguments; empty when it fails.
QString PopplerOutput(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(LiveGraph, TheReportOfTheMeasurementSoFar) {
  EXPECT_FALSE(window().saveReportButton()->isEnabled()) << "nothing measured yet";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("live.pdf"));
  EXPECT_FALSE(window().saveReport(path).isEmpty());

  auto feed = Measured(-20.0f, -0.5f);
  feed->fileName = "Monitor of Studio Output";
  window().setFeed(feed);
  ASSERT_TRUE(window().targetChooser()->setSpecification("ebu-r128"));
  EXPECT_TRUE(window().saveReportButton()->isEnabled());
  ASSERT_EQ(window().saveReport(path), QString());
  const QString text = PopplerOutput(QStringLiteral("pdftotext"), {"-layout", path, "-"});
  for (const char* pattern :
       {"Loudness report", "Monitor of Studio Output \\(live\\)", "0:30\\.0 \\(30\\.0 s\\)",
        "live capture", "EBU R 128 +FAIL",
        "Integrated loudness +-20\\.0 LUFS +-24\\.0 to -22\\.0 LUFS +FAIL",
        "True peak +-0\\.5 dBTP +at most -1\\.0 dBTP +FAIL", "Loudness history"}) {
    EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(pattern))))
        << pattern << "\n"
        << text.toStdString();
  }
}

}  // namespace
