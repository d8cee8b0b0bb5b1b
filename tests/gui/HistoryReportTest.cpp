// "Save report..." in the history window: the loaded file's PDF report, written through the
// exports' file dialog, read back with poppler's pdftotext; disabled until a file is measured.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"
#include "SettingsSandbox.h"
#include "ui/history/HistoryWindow.h"

namespace {

constexpr int kRate = 48000;

// What a poppler tool prints with arguments; empty when it fails.
QString PopplerOutput(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

class HistoryReport : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    ASSERT_TRUE(created_.boxes.empty());
    form().Timer1->stop();
  }

  TForm1& form() { return *created_.form; }
  history::HistoryWindow* window() { return form().LoudnessHistoryWindow(); }

  void OpenHistory() {
    form().show();
    form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    QApplication::setActiveWindow(&form());
    QTest::keyClick(&form(), Qt::Key_H);
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
  }

  SettingsSandbox settings_;
  fixtures::TempDir dir_;
  CreatedForm created_;
};

// A 1 kHz sine at -20 dBFS in both channels reads -20.0 LUFS (K-weighting is 0 dB at 1 kHz
// to a tenth, and BS.1770 puts a full-scale sine in both channels at 0 LUFS); its peaks are
// -20.0 dBFS and dBTP. Ten seconds of 16-bit stereo at 48 kHz: 1,920,044 bytes with the
// 44-byte header.
TEST_F(HistoryReport, SaveReportWritesThePdfOfTheLoadedFile) {
  const auto audio = dir_ / "sine minus 20.wav";
  fixtures::writeWav(audio, {kRate, 2, 10 * kRate, fixtures::sine(1000.0, kRate, 0.1)});
  BoxCatcher catcher;
  LoadThroughDialog(form(), QString::fromStdString(audio.string()));
  ASSERT_TRUE(catcher.boxes.empty());
  OpenHistory();
  ASSERT_TRUE(window()->saveReportButton()->isEnabled());
  EXPECT_EQ(window()->saveReportButton()->text(), QStringLiteral("Save report..."));

  const QString path = QString::fromStdString((dir_ / "report").string());  // no suffix typed
  AnswerFileDialog(window()->exportDialog(), path);
  window()->saveReportButton()->click();
  ASSERT_TRUE(catcher.boxes.empty()) << catcher.boxes[0].text.toStdString();
  ASSERT_TRUE(QFile::exists(path + ".pdf"));

  EXPECT_TRUE(
      PopplerOutput("pdfinfo", {path + ".pdf"}).contains(QRegularExpression("Pages: +1\\n")));
  const QString text = PopplerOutput("pdftotext", {path + ".pdf", "-"});
  for (const char* expected : {"Loudness report", "sine minus 20.wav", "1.9 MB (1,920,044 bytes)",
                               "0:10.0 (10.0 s)", "48 kHz, stereo, 16-bit integer", "-20.0 LUFS",
                               "-20.0 dBTP", "-20.0 dBFS", "0.0 LU", "Loudness history"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << text.toStdString();
  }
}

// With EBU R 128 chosen, the report carries the window's verdict on it: -20.0 LUFS is above
// its -24 to -22 LUFS, the true peak of -20.0 dBTP keeps its -1 dBTP.
TEST_F(HistoryReport, TheChosenSpecificationsVerdictIsInTheReport) {
  const auto audio = dir_ / "loud.wav";
  fixtures::writeWav(audio, {kRate, 2, 10 * kRate, fixtures::sine(1000.0, kRate, 0.1)});
  BoxCatcher catcher;
  LoadThroughDialog(form(), QString::fromStdString(audio.string()));
  OpenHistory();
  ASSERT_TRUE(window()->targetChooser()->setSpecification("ebu-r128"));
  const QString path = QString::fromStdString((dir_ / "judged.pdf").string());
  ASSERT_TRUE(window()->saveReport(path).isEmpty());
  const QString text = PopplerOutput("pdftotext", {"-layout", path, "-"});
  for (const char* pattern :
       {"EBU R 128 +FAIL", "Integrated loudness +-20\\.0 LUFS +-24\\.0 to -22\\.0 LUFS +FAIL",
        "True peak +-20\\.0 dBTP +at most -1\\.0 dBTP +PASS",
        "Tolerance -24\\.0 to -22\\.0 LUFS"}) {
    EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(pattern))))
        << pattern << "\n"
        << text.toStdString();
  }
  EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(HistoryReport, NothingToReportBeforeAFileIsMeasured) {
  OpenHistory();
  EXPECT_FALSE(window()->saveReportButton()->isEnabled());
  BoxCatcher catcher;
  EXPECT_FALSE(window()->saveReport(QString::fromStdString((dir_ / "x.pdf").string())).isEmpty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString((dir_ / "x.pdf").string())));
}

}  // namespace
