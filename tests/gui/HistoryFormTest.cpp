// The loudness history from the main window: H, Ctrl+H and the context menu outside the
// waveform open it (the waveform keeps its presses); the main window keeps its design; a load
// feeds it (an empty graph and a reason when the load fails, never the earlier file's
// curves); the tick moves its play line; a press in its graph moves playback as a press on
// the waveform does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "AudioFixtures.h"
#include "Deadlines.h"
#include "FormTestSupport.h"
#include "HistoryTestFeeds.h"
#include "LoadThroughDialog.h"
#include "SettingsSandbox.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryWindow.h"

namespace {

constexpr int kRate = 48000;
constexpr QWORD kFrameBytes = 4;  // 16-bit stereo
// The history window's width that makes its plot 1000 pixels wide from x = 44.
constexpr int kWindowWidth = 44 + 1000 + 12;

QWORD Position() { return BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE); }

class HistoryForm : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    ASSERT_TRUE(created_.boxes.empty());
    form().Timer1->stop();  // the test ticks by hand
  }

  TForm1& form() { return *created_.form; }
  history::HistoryWindow* window() { return form().LoudnessHistoryWindow(); }

  // Offscreen there is no window manager to make the window active again when the file
  // dialog closes: the widgets' active window is set by hand.
  void ShowActive(QWidget* widget) {
    widget->show();
    widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    QApplication::setActiveWindow(widget);
  }

  void OpenHistory() {
    ShowActive(&form());
    QTest::keyClick(&form(), Qt::Key_H);
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(window()->isVisible());
    window()->resize(kWindowWidth, 420);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    ASSERT_EQ(window()->graph()->width(), kWindowWidth);
  }

  void Load(const QString& path) {
    BoxCatcher catcher;
    LoadThroughDialog(form(), path);
    boxes_ = catcher.boxes;
  }

  QString TenSecondFile() {
    const auto path = dir_ / "ten.wav";
    fixtures::writeWav(path, {kRate, 2, 10 * kRate, fixtures::sine(997.0, kRate, 0.25)});
    return QString::fromStdString(path.string());
  }

  // The labels of every context menu that opens while run() runs; each is closed.
  std::vector<QStringList> MenusDuring(const std::function<void()>& run) {
    std::vector<QStringList> menus;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QStringList labels;
      for (QAction* action : menu->actions()) labels << action->text();
      menus.push_back(labels);
      menu->close();
    });
    poll.start();
    run();
    QTest::qWait(50);
    return menus;
  }

  SettingsSandbox settings_;
  fixtures::TempDir dir_;
  CreatedForm created_;
  std::vector<CapturedBox> boxes_;
};

TEST_F(HistoryForm, HAndCtrlHOpenItAndTheMainWindowKeepsItsDesign) {
  EXPECT_EQ(window(), nullptr) << "nothing is made before it is asked for";
  ShowActive(&form());
  const QRect designed = form().geometry();

  QTest::keyClick(&form(), Qt::Key_H);
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(window()->isWindow());
  EXPECT_EQ(form().geometry(), designed);
  EXPECT_EQ(form().size(), QSize(394, 417));

  ShowActive(window());
  QTest::keyClick(window(), Qt::Key_H);
  EXPECT_FALSE(window()->isVisible()) << "H in the history's window closes it again";

  ShowActive(&form());
  QTest::keyClick(&form(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(form().geometry(), designed);
}

TEST_F(HistoryForm, TheContextMenuOutsideTheWaveformOpensItButNotOnTheWaveform) {
  ShowActive(&form());
  const auto contextMenuOn = [&](QWidget* widget) {
    return MenusDuring([&] {
      const QPoint at(5, 5);
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
      QApplication::sendEvent(widget, &event);
    });
  };
  EXPECT_TRUE(contextMenuOn(form().PB).empty()) << "a right press on the waveform seeks only";
  EXPECT_EQ(window(), nullptr);

  for (QWidget* outside :
       {static_cast<QWidget*>(&form()), static_cast<QWidget*>(form().lblFileNameCheck),
        static_cast<QWidget*>(form().lblLuIntegrated)}) {
    SCOPED_TRACE(outside->objectName().toStdString());
    const auto menus = contextMenuOn(outside);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (QStringList{"Loudness history", "Save normalised copy…", "Live meter"}));
  }
  form().actLoudnessHistory->trigger();  // what choosing it does
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(HistoryForm, APressInTheGraphMovesPlaybackAsAPressOnTheWaveformDoes) {
  Load(TenSecondFile());
  ASSERT_TRUE(boxes_.empty());
  OpenHistory();
  ASSERT_NE(PlayChannel.load(), 0u);
  // 10 s over 1000 pixels: 100 pixels a second from x = 44.
  struct PressCase {
    Qt::MouseButton button;
    int x;
    QWORD bytes;
  };
  for (const PressCase& c : {PressCase{Qt::LeftButton, 44 + 250, 120000 * kFrameBytes},
                             PressCase{Qt::RightButton, 44 + 625, 300000 * kFrameBytes},
                             PressCase{Qt::MiddleButton, 44 + 875, 420000 * kFrameBytes},
                             PressCase{Qt::LeftButton, 10, 0}}) {
    SCOPED_TRACE(c.x);
    QTest::mousePress(window()->graph(), c.button, Qt::NoModifier, QPoint(c.x, 100));
    QTest::mouseRelease(window()->graph(), c.button, Qt::NoModifier, QPoint(c.x, 100));
    EXPECT_EQ(LoopStart.load(), c.bytes) << "the end loops back to the press";
    EXPECT_EQ(Position(), c.bytes);
    EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_STOPPED) << "a press does not play";
  }
}

TEST_F(HistoryForm, BeforeAnyLoadAPressInTheGraphChangesNothing) {
  OpenHistory();
  LoopStart = 12345;
  QTest::mousePress(window()->graph(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
  EXPECT_EQ(LoopStart.load(), 12345u);
  EXPECT_EQ(window()->graph()->feed().reason, "No file loaded yet.");
}

TEST_F(HistoryForm, ThePlayLineFollowsPlaybackAtTheTick) {
  Load(TenSecondFile());
  OpenHistory();
  const auto whiteInColumn = [&](int x) {
    const QImage shown = window()->graph()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int white = 0;
    for (int y = 0; y < shown.height(); ++y) {
      white += shown.pixelColor(x, y) == history::colours::kPlayLine;
    }
    return white;
  };
  const int plotHeight = window()->graph()->mapping().height();
  for (const auto& [seconds, x] : {std::pair{5.0, 544}, std::pair{2.5, 294}}) {
    ASSERT_TRUE(BASS_ChannelSetPosition(PlayChannel, static_cast<QWORD>(seconds * kRate) * 4,
                                        BASS_POS_BYTE));
    form().Timer1Timer();
    EXPECT_EQ(whiteInColumn(x), plotHeight) << seconds;
  }
  EXPECT_EQ(whiteInColumn(544), 0) << "the line left its earlier place";
}

TEST_F(HistoryForm, AFailedLoadShowsAnEmptyGraphAndItsReasonNotTheEarlierCurves) {
  OpenHistory();
  window()->setFeed(history_test::Staircase());  // as an earlier file left it
  Load(QString::fromStdString((dir_ / "missing.wav").string()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Can't play file");
  const history::HistoryFeed& shown = window()->graph()->feed();
  EXPECT_FALSE(shown.hasCurves());
  EXPECT_EQ(shown.reason, "The file could not be opened.");
  const QImage image = window()->graph()->renderImage(1.0).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_NE(image.pixelColor(x, y), history::colours::kShortTerm) << x << "," << y;
      ASSERT_NE(image.pixelColor(x, y), history::colours::kRangeBand) << x << "," << y;
    }
  }
}

// Records what the file label says at the moment each message box shows.
class LabelAtEachBox : public QObject {
 public:
  explicit LabelAtEachBox(const QLabel* label) : label_(label) {
    QApplication::instance()->installEventFilter(this);
  }
  ~LabelAtEachBox() override { QApplication::instance()->removeEventFilter(this); }
  QStringList texts;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr)
      texts << label_->text();
    return false;
  }

 private:
  const QLabel* label_;
};

// The earlier file stays loaded and playing after a file that cannot be played: while
// "Can't play file" shows, the label names the file that failed; afterwards it names the
// loaded file again, and so does the history's title, so the waveform and the values are not
// read as the failed file's.
TEST_F(HistoryForm, AfterAFailedLoadTheLoadedFilesNameIsShownAgain) {
  const QString loaded = TenSecondFile();
  Load(loaded);
  ASSERT_TRUE(boxes_.empty());
  OpenHistory();
  const QString missing = QString::fromStdString((dir_ / "missing.wav").string());
  LabelAtEachBox during(form().lblFileName);
  Load(missing);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Can't play file");
  EXPECT_EQ(during.texts, QStringList{missing});
  EXPECT_EQ(form().lblFileName->text(), loaded);
  EXPECT_EQ(window()->windowTitle(), QStringLiteral("Loudness history \u2013 ten.wav"));
  EXPECT_EQ(window()->graph()->feed().reason, "The file could not be opened.");
  EXPECT_FALSE(window()->graph()->feed().hasCurves());
}

// Digital silence after a sound: the meter's filters leave a tail that reads hundreds of
// LUFS below any sound. In the history, the readout and the CSV it is silence: -inf, and an
// empty cell.
TEST_F(HistoryForm, SilenceAfterASoundReadsAsSilence) {
  const auto path = dir_ / "tone-then-silence.wav";
  const auto tone = fixtures::sine(997.0, kRate, 0.25);
  fixtures::writeWav(path, {kRate, 2, 8 * kRate, [&](std::int64_t frame, int channel) {
                              return frame < 3 * kRate ? tone(frame, channel) : 0.0;
                            }});
  Load(QString::fromStdString(path.string()));
  ASSERT_TRUE(boxes_.empty());
  OpenHistory();
  const history::HistoryFeed& feed = window()->graph()->feed();
  ASSERT_EQ(feed.momentary.size(), 80u);
  ASSERT_EQ(feed.shortTerm.size(), 80u);
  for (std::size_t i = 0; i < 80; ++i) {
    SCOPED_TRACE(i);
    // A number is a sound's level: never below the floor.
    EXPECT_TRUE(!std::isfinite(feed.momentary[i]) || feed.momentary[i] >= -200.0f)
        << feed.momentary[i];
    EXPECT_TRUE(!std::isfinite(feed.shortTerm[i]) || feed.shortTerm[i] >= -200.0f)
        << feed.shortTerm[i];
  }
  // From 3.5 s on the momentary window (400 ms) lies wholly in the silence, from 6.1 s on
  // the short-term window (3 s): a tenth of a second of margin for the filters.
  for (std::size_t i = 35; i < 80; ++i) EXPECT_EQ(feed.momentary[i], history_test::kSilence) << i;
  for (std::size_t i = 61; i < 80; ++i) EXPECT_EQ(feed.shortTerm[i], history_test::kSilence) << i;

  const history::PlotMapping plot = window()->graph()->mapping();
  const int x = static_cast<int>(plot.xOfTime(7.5));
  QMouseEvent move(QEvent::MouseMove, QPointF(x, plot.top() + 10),
                   window()->graph()->mapToGlobal(QPointF(x, plot.top() + 10)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window()->graph(), &move);
  EXPECT_TRUE(window()->readout()->text().endsWith(
      QStringLiteral("Momentary -inf LUFS   Short-term -inf LUFS")))
      << window()->readout()->text().toStdString();

  const QString csv = QString::fromStdString(dir_.path().string()) + "/history.csv";
  ASSERT_EQ(window()->saveCsv(csv), QString());
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> rows = file.readAll().split('\n');
  ASSERT_GT(rows.size(), 80);
  EXPECT_EQ(rows[75], "7.500,,");
  EXPECT_EQ(rows[80], "8.000,,");
}

TEST_F(HistoryForm, ALoadFeedsWhatTheMeasurementGives) {
  const QString path = TenSecondFile();
  Load(path);
  ASSERT_TRUE(boxes_.empty());
  EXPECT_EQ(window(), nullptr) << "a load opens no window";
  OpenHistory();
  const history::HistoryFeed& feed = window()->graph()->feed();
  EXPECT_EQ(feed.fileName, path.toStdString());
  EXPECT_DOUBLE_EQ(feed.lengthSeconds, 10.0);
  ASSERT_TRUE(feed.integrated.has_value());
  // The same number as the main window's integrated value, which has " LU" for " LUFS".
  const QString integrated = window()->findChild<QLabel*>("HistoryIntegrated")->text();
  EXPECT_EQ(integrated.chopped(2), form().lblLuIntegrated->text());
  ASSERT_TRUE(feed.truePeakDb.has_value());
  EXPECT_NEAR(*feed.truePeakDb, -12.04, 0.1) << "a sine at a quarter of full scale";
  // 100 steps of 100 ms; a steady tone at -12.04 dBFS reads -12.04 LUFS at its loudest and
  // at both edges of its range band.
  EXPECT_TRUE(feed.reason.empty());
  EXPECT_EQ(feed.shortTerm.size(), 100u);
  EXPECT_EQ(feed.momentary.size(), 100u);
  ASSERT_TRUE(feed.maxMomentary.has_value());
  ASSERT_TRUE(feed.maxShortTerm.has_value());
  EXPECT_NEAR(*feed.maxMomentary, -12.04, 0.05);
  EXPECT_NEAR(*feed.maxShortTerm, -12.04, 0.05);
  ASSERT_TRUE(feed.range.has_value());
  EXPECT_NEAR(feed.range->low, -12.04, 0.05);
  EXPECT_NEAR(feed.range->high, -12.04, 0.05);
  // What a delivery specification's verdict needs beside them.
  ASSERT_TRUE(feed.samplePeakDb.has_value());
  EXPECT_NEAR(*feed.samplePeakDb, -12.04, 0.05);
  ASSERT_TRUE(feed.loudnessRangeLu.has_value());
  EXPECT_NEAR(*feed.loudnessRangeLu, 0.0, 0.05) << "a steady tone";
  ASSERT_TRUE(feed.measuredSeconds.has_value());
  EXPECT_DOUBLE_EQ(*feed.measuredSeconds, 10.0);
  EXPECT_EQ(window()->windowTitle(), QStringLiteral("Loudness history \u2013 ten.wav"));
}

// 10 s of 16-bit stereo: a 997 Hz sine at -20 dBFS on the right, and on the left three bursts
// of a quarter-rate tone whose samples all miss its crest by 45 degrees (they read 3 dB below
// its true peak): -0.5 dBTP at 2.0 s and -0.2 dBTP at 6.5 s, above the -1 dBTP ceiling, and
// -1.94 dBTP at 4.0 s, below it. The interpolation reads a tone at a quarter of the rate some
// 0.03 dB low, well inside the one decimal shown.
QString FileWithTruePeaks(const fixtures::TempDir& dir) {
  struct Burst {
    double start;
    double amplitude;
  };
  const Burst bursts[] = {{2.0, 0.9441}, {4.0, 0.80}, {6.5, 0.9772}};
  const auto background = fixtures::sine(997.0, kRate, 0.1);
  const auto path = dir / "peaks.wav";
  fixtures::writeWav(path, {kRate, 2, 10 * kRate, [&](std::int64_t f, int c) {
                              if (c == 1) return background(f, c);
                              const double t = static_cast<double>(f) / kRate;
                              for (const Burst& b : bursts) {
                                // 40 ms, faded in and out over 10 ms each.
                                const double edge = std::min(t - b.start, b.start + 0.04 - t);
                                if (edge < 0.0) continue;
                                const double gain = std::min(1.0, edge / 0.01);
                                return gain * b.amplitude *
                                       std::sin(2.0 * 3.14159265358979 * (f / 4.0 + 0.125));
                              }
                              return 0.0;
                            }});
  return QString::fromStdString(path.string());
}

TEST_F(HistoryForm, TheTruePeakListShowsAFilesMomentsAboveTheCeilingAndJumpsToThem) {
  Load(FileWithTruePeaks(dir_));
  ASSERT_TRUE(boxes_.empty());
  OpenHistory();
  window()->explorer()->truePeakListAction()->setChecked(true);
  const history::TruePeakList& list = *window()->explorer()->truePeakList();
  EXPECT_EQ(list.summary()->text(), "2 above -1.0 dBTP");
  ASSERT_EQ(list.list()->topLevelItemCount(), 2);
  EXPECT_EQ(list.list()->topLevelItem(0)->text(0), "0:02.0");
  EXPECT_EQ(list.list()->topLevelItem(0)->text(1), "-0.5 dBTP");
  EXPECT_EQ(list.list()->topLevelItem(1)->text(0), "0:06.5");
  EXPECT_EQ(list.list()->topLevelItem(1)->text(1), "-0.2 dBTP");

  // Each jump moves playback (and the loop's start) to the moment's first step.
  for (const QWORD frame : {QWORD{96000}, QWORD{312000}, QWORD{96000}}) {
    list.nextButton()->click();
    EXPECT_EQ(Position(), frame * kFrameBytes);
    EXPECT_EQ(LoopStart.load(), frame * kFrameBytes);
    form().Timer1Timer();  // the tick hands the position to the history window
  }
}

// The window's verdict line on a loaded file, word for word the analyser's text line for the
// same file and specification.
TEST_F(HistoryForm, TheVerdictLineIsTheAnalysersLine) {
  const QString path = TenSecondFile();
  Load(path);
  OpenHistory();
  const QStringList ids = {"ebu-r128", "ebu-r128-s1", "atsc-a85", "spotify", "youtube"};
  QStringList arguments;
  for (const QString& id : ids) arguments << QStringLiteral("--spec") << id;
  QProcess analyser;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  analyser.setProcessEnvironment(environment);
  analyser.start(QStringLiteral(VELLACOR_ANALYSE), arguments << path);
  ASSERT_TRUE(analyser.waitForFinished(
      static_cast<int>(fixtures::scaledDeadline(std::chrono::seconds(60)).count())));
  EXPECT_EQ(analyser.exitCode(), 3) << "EBU R 128 fails a tone at -12 LUFS";
  QStringList lines = QString::fromUtf8(analyser.readAllStandardOutput()).split(u'\n');
  lines = lines.filter(QStringLiteral(": "));  // the verdicts' lines, "  NAME: ..."
  ASSERT_EQ(lines.size(), ids.size()) << lines.join(u'\n').toStdString();

  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  history::TargetChooser& chooser = *window()->targetChooser();
  for (qsizetype i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(chooser.setSpecification(ids[i].toStdString())) << ids[i].toStdString();
    EXPECT_EQ(QStringLiteral("  ") + window()->verdictLine()->text(), lines[i]);
  }
  QLocale::setDefault(saved);
  EXPECT_TRUE(window()->verdictLine()->text().startsWith("YouTube: "));
}

}  // namespace
