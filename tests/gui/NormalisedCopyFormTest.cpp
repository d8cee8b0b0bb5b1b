// "Save normalised copy…" in the main window's context menu: offered only once a loaded file
// has an integrated loudness; the copy goes where the dialog says, at the history window's
// target, written off the UI thread; the message at the end says the level the copy reached,
// lowered to the ceiling where the true peak asks it; the loaded file is left as it was; the
// copy carries the file's tags but for its loudness tags.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "AudioFixtures.h"
#include "Ffmpeg.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"
#include "SettingsSandbox.h"
#include "ui/history/HistorySettings.h"
#include "ui/history/HistoryWindow.h"

namespace {

namespace fs = std::filesystem;

class NormalisedCopyForm : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    ASSERT_TRUE(created_.boxes.empty());
    form().Timer1->stop();
  }
  TForm1& form() { return *created_.form; }

  // Whether the context menu outside the waveform holds the item, and whether it is enabled.
  std::optional<bool> ItemInContextMenu() {
    std::optional<bool> enabled;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Save normalised copy…"))
          enabled = action->isEnabled();
      }
      menu->close();
    });
    poll.start();
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form().mapToGlobal(at));
    QApplication::sendEvent(&form(), &event);
    QTest::qWait(50);
    return enabled;
  }

  // Saves the copy to path; the message boxes shown until the first one after the writing.
  std::vector<CapturedBox> SaveCopy(const QString& path) {
    BoxCatcher catcher;
    AnswerFileDialog(form().NormalisedCopyDialog(), path);
    form().actSaveNormalisedCopy->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.boxes.empty(); }, 60000));
    return catcher.boxes;
  }

  SettingsSandbox settings_;
  fixtures::TempDir dir_;
  CreatedForm created_;
};

TEST_F(NormalisedCopyForm, OfferedForALoadedFileAndReachesTheHistorysTarget) {
  EXPECT_EQ(ItemInContextMenu(), std::optional<bool>(false)) << "nothing is loaded yet";
  history::settings::saveTarget(-16.0);
  // A 1 kHz sine at -30 dBFS peak in both channels: -30 LUFS, true peak -30 dBTP.
  const fs::path source = dir_ / "tone.wav";
  fixtures::writeWav(source, {48000, 2, 6 * 48000, fixtures::sine(1000.0, 48000, 0.0316228)});
  const std::string before = [&] {
    std::ifstream in(source, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  {
    BoxCatcher catcher;
    LoadThroughDialog(form(), QString::fromStdString(source.string()));
  }
  EXPECT_EQ(ItemInContextMenu(), std::optional<bool>(true));

  const fs::path copy = dir_ / "copy.flac";
  const auto boxes = SaveCopy(QString::fromStdString(copy.string()));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information) << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Gain +14.0 dB to the target of -16.0 LUFS")))
      << boxes[0].text.toStdString();
  EXPECT_TRUE(
      boxes[0].text.contains(QStringLiteral("The copy measures -16.0 LUFS, true peak -16.0 dBTP")))
      << boxes[0].text.toStdString();
  EXPECT_TRUE(fs::exists(copy));
  std::ifstream in(source, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);

  // A target the peak cannot reach (a sine's true peak is its loudness): the gain stops at
  // the ceiling of -1 dBTP.
  history::settings::saveTarget(0.0);
  const auto lowered = SaveCopy(QString::fromStdString((dir_ / "loud.wav").string()));
  ASSERT_EQ(lowered.size(), 1u);
  EXPECT_TRUE(lowered[0].text.contains(QStringLiteral("the copy reaches -1.0 LUFS")))
      << lowered[0].text.toStdString();
  EXPECT_TRUE(lowered[0].text.contains(QStringLiteral("true peak -1.0 dBTP")))
      << lowered[0].text.toStdString();
}

// The command line's copies are read back in every container (NormaliseTagsTest); here the
// window's, by ffprobe.
TEST_F(NormalisedCopyForm, TheCopyCarriesTheFilesTagsButNotItsLoudnessTags) {
  const fs::path wav = dir_ / "tone.wav";
  fixtures::writeWav(wav, {48000, 2, 3 * 48000, fixtures::sine(1000.0, 48000, 0.0316228)});
  const fs::path source = dir_ / "tagged.flac";
  ASSERT_TRUE(
      fixtures::runFfmpeg({"-i", wav.string(), "-metadata", "title=Morning Song", "-metadata",
                           "REPLAYGAIN_TRACK_GAIN=-6.00 dB", "-c:a", "flac", source.string()}));
  {
    BoxCatcher catcher;
    LoadThroughDialog(form(), QString::fromStdString(source.string()));
  }
  const fs::path copy = dir_ / "copy.wav";
  const auto boxes = SaveCopy(QString::fromStdString(copy.string()));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information) << boxes[0].text.toStdString();
  const std::string tags = fixtures::ffprobeOutput(
      {"-show_entries", "format_tags", "-of", "default=noprint_wrappers=1", copy.string()});
  EXPECT_NE(tags.find("title=Morning Song"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("REPLAYGAIN"), std::string::npos) << tags;
}

TEST_F(NormalisedCopyForm, TheWindowAnswersWhileTheCopyIsWritten) {
  // Ten minutes of audio: the copy takes long enough to be seen at work.
  const fs::path source = dir_ / "long.wav";
  fixtures::writeWav(source, {48000, 2, 600 * 48000, fixtures::sine(440.0, 48000, 0.1)});
  {
    BoxCatcher catcher;
    LoadThroughDialog(form(), QString::fromStdString(source.string()));
  }
  form().show();
  form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
  BoxCatcher catcher;
  AnswerFileDialog(form().NormalisedCopyDialog(),
                   QString::fromStdString((dir_ / "long-copy.flac").string()));
  form().actSaveNormalisedCopy->trigger();
  auto* progress = form().findChild<QWidget*>(QStringLiteral("NormalisedCopyProgress"));
  ASSERT_NE(progress, nullptr);
  // While it is written: the history opens from the main window, and no second copy starts.
  QApplication::setActiveWindow(&form());
  QTest::keyClick(&form(), Qt::Key_H);
  ASSERT_NE(form().LoudnessHistoryWindow(), nullptr);
  EXPECT_TRUE(form().LoudnessHistoryWindow()->isVisible());
  EXPECT_TRUE(catcher.boxes.empty()) << "the copy was done before the window was used";
  EXPECT_EQ(ItemInContextMenu(), std::optional<bool>(false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !catcher.boxes.empty(); }, 120000));
  EXPECT_TRUE(catcher.boxes[0].text.contains(QStringLiteral("Saved")))
      << catcher.boxes[0].text.toStdString();
}

}  // namespace
