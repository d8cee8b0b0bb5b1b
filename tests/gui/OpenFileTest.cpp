// A file that reaches the window from outside its dialog: named on the command line, or
// dropped on the window. Each loads as the dialog's choice does; a drop of anything but a
// local file, or during a load, is refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <functional>
#include <optional>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"
#include "app/CommandLine.h"

namespace {

// A 1 kHz sine at -20 dBFS in the left channel, the right one silent, 48 kHz float. Worked
// out by hand: K-weighting adds +0.69 dB at 1 kHz, cancelling BS.1770's -0.691 offset, so the
// loudness is the left channel's mean square, 0.1^2 / 2, summed over channels: -23.0 LUFS,
// steady, so short-term and momentary agree and the range is 0. Both peaks are the sine's
// amplitude, -20.0 dB (a sample falls on the crest every 48 samples).
QString WriteTone(const fixtures::TempDir& dir, const std::string& name, double seconds = 6) {
  const fixtures::Signal signal{48000, 2, static_cast<std::int64_t>(seconds * 48000),
                                [](std::int64_t frame, int channel) {
                                  if (channel == 1) return 0.0;
                                  return 0.1 * std::sin(2 * M_PI * 1000.0 * frame / 48000.0);
                                }};
  fixtures::writeWav(dir / name, signal, fixtures::WavEncoding::Float32);
  return QString::fromStdString((dir / name).string());
}
const QStringList kToneValues = {"-23.0 LU", "-23.0 LU", "-23.0 LU",
                                 "0.0 dB",   "-20.0 dB", "-20.0 dB"};

// Every caption the load writes, in the window's order.
QStringList Captions(const TForm1& form) {
  return QStringList{form.lblFileName->text(), form.lblFileNameCheck->text(),
                     form.lblBASSStreamCreateFileCheck->text(),
                     form.lblBassLoudnessStartCheck->text(), form.lblProgress->text()} +
         ValueTexts(form);
}

// Turns the message loop until done() holds, at most timeoutMs; returns done().
bool TurnLoopUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return done();
}

// Waits until the load queued by QueueLoad (the command line, a drop) has run and returned.
bool WaitForQueuedLoad(const TForm1& form) {
  return TurnLoopUntil([&] { return !form.LoadQueued() && !form.LoadRunning(); });
}

TEST(CommandLineFile, LoadsAsTheDialogDoesAndShowsTheFilesValues) {
  fixtures::TempDir dir;
  const QString path = WriteTone(dir, "tone.wav");
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.cbPlayFile->setChecked(true);
  BoxCatcher catcher;

  const app::CommandLine commandLine = app::parseCommandLine({"vellacor", path});
  ASSERT_EQ(commandLine.error, QString());
  form.QueueLoad(commandLine.file);
  EXPECT_TRUE(form.LoadQueued());
  EXPECT_EQ(form.lblFileName->text(), "<no file selected>") << "the load waits for the loop";
  ASSERT_TRUE(WaitForQueuedLoad(form));

  EXPECT_EQ(Captions(form), QStringList({path, "Audio file : OK", "BASS Decode stream : OK",
                                         "BASS Loudness : OK", "- / -"}) +
                                kToneValues);
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING) << "the box was ticked";
  // The scan draws the left channel's sine and the silent right channel (its first column
  // lands at index 1).
  ASSERT_TRUE(TurnLoopUntil([] { return LeftPeakColumns[1].load() != 0; }));
  EXPECT_EQ(RightPeakColumns[1].load(), 0);
}

// What the user sees must not depend on where the missing name came from.
TEST(CommandLineFile, AMissingFileShowsWhatTheDialogShowsForIt) {
  fixtures::TempDir dir;
  const QString missing = QString::fromStdString((dir / "missing.wav").string());
  QStringList throughDialog;
  std::vector<QString> dialogBoxes;
  {
    auto created = CreateForm();
    BoxCatcher catcher;
    LoadThroughDialog(*created.form, missing);
    throughDialog = Captions(*created.form);
    for (const auto& box : catcher.boxes) dialogBoxes.push_back(box.text);
  }
  auto created = CreateForm();
  BoxCatcher catcher;
  created.form->QueueLoad(app::parseCommandLine({"vellacor", missing}).file);
  ASSERT_TRUE(WaitForQueuedLoad(*created.form));

  EXPECT_EQ(Captions(*created.form), throughDialog);
  EXPECT_EQ(throughDialog.mid(0, 3),
            QStringList({missing, "Audio file not found !", "BASS Decode stream : Err ! (1)"}));
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(std::vector<QString>{catcher.boxes[0].text}, dialogBoxes);
  EXPECT_EQ(catcher.boxes[0].text, "Can't play file");
  EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::NoIcon) << "a plain message";
}

// A folder is no audio file: named as the file, it fails as a missing or unreadable file
// does (the engine refuses to open it), never "Audio file : OK".
TEST(CommandLineFile, AFolderFailsAsAFileThatCannotBeOpened) {
  fixtures::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  auto created = CreateForm();
  BoxCatcher catcher;
  created.form->QueueLoad(app::parseCommandLine({"vellacor", folder}).file);
  ASSERT_TRUE(WaitForQueuedLoad(*created.form));

  EXPECT_EQ(Captions(*created.form),
            QStringList({folder, "Audio file not found !", "BASS Decode stream : Err ! (1)",
                         "Bass Loudness Start OK ?", "- / -", "-.- LU", "-.- LU", "-.- LU",
                         "-.- dB", "-.- dB", "-.- dB"}));
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "Can't play file");
  EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(PlayChannel.load(), 0u);
}

// The load waits for the message loop; a close that comes first leaves it undone, as the
// audio library is freed by then.
TEST(CommandLineFile, AWindowClosedBeforeTheLoadStartsLoadsNothing) {
  fixtures::TempDir dir;
  const QString path = WriteTone(dir, "tone.wav", 2);
  auto created = CreateForm();
  BoxCatcher catcher;
  created.form->QueueLoad(path);
  created.form->close();
  ASSERT_TRUE(WaitForQueuedLoad(*created.form));
  EXPECT_EQ(created.form->lblFileName->text(), "<no file selected>");
  EXPECT_EQ(PlayChannel.load(), 0u);
  EXPECT_TRUE(catcher.boxes.empty());
}

// A drag over the window as the platform delivers it: enter at a point of the window, then
// the drop there (or a leave when the enter was refused), sent to the window's system
// window so Qt finds the widget under the point as it does for a real drag.
struct DropAnswer {
  bool enterTaken = false;
  bool dropTaken = false;
  Qt::DropAction action = Qt::IgnoreAction;
};

DropAnswer DragAndDrop(TForm1& form, const QMimeData& data, QPoint at,
                       Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
  QWindow* window = form.windowHandle();
  DropAnswer answer;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  answer.enterTaken = enter.isAccepted();
  if (!answer.enterTaken) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
    // A misbehaving source may drop all the same: it must still be refused.
    QDragEnterEvent again(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &again);
  }
  QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  answer.dropTaken = drop.isAccepted();
  answer.action = drop.dropAction();
  return answer;
}

QMimeData* Urls(const QList<QUrl>& urls) {
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

QUrl FileUrl(const QString& path) { return QUrl::fromLocalFile(path); }

struct DropCase {
  std::string name;
  // Builds the dragged data from the two tone files written for the case.
  std::function<QMimeData*(const QString& first, const QString& second, const QString& folder)>
      makeData;
  Qt::DropActions offered;
  QPoint at;              // in the window: over the display, a label, the button, an empty place
  int loads;              // how many loads the drop starts: the first file, or none when refused
  Qt::DropAction action;  // the action answered to the source when taken
};

std::ostream& operator<<(std::ostream& out, const DropCase& c) { return out << c.name; }

const Qt::DropActions kAnyAction = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
const QPoint kOverDisplay(150, 220);
const QPoint kOverValueLabel(60, 320);
const QPoint kOverLoadButton(100, 36);
const QPoint kOverEmptyPlace(380, 400);

class DropTable : public testing::TestWithParam<DropCase> {};

TEST_P(DropTable, TakesOnlyALocalFile) {
  const DropCase& c = GetParam();
  fixtures::TempDir dir;
  const QString first = WriteTone(dir, "first.wav", 3);
  const QString second = WriteTone(dir, "second.wav", 3);
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.show();
  BoxCatcher catcher;
  std::unique_ptr<QMimeData> data(
      c.makeData(first, second, QString::fromStdString(dir.path().string())));

  const DropAnswer answer = DragAndDrop(form, *data, c.at, c.offered);

  EXPECT_EQ(answer.enterTaken, c.loads == 1);
  EXPECT_EQ(answer.dropTaken, c.loads == 1);
  EXPECT_EQ(form.LoadQueued(), c.loads == 1);
  ASSERT_TRUE(WaitForQueuedLoad(form));
  if (c.loads == 1) {
    EXPECT_EQ(answer.action, c.action) << "a drop is never taken as a move";
    EXPECT_EQ(Captions(form), QStringList({first, "Audio file : OK", "BASS Decode stream : OK",
                                           "BASS Loudness : OK", "- / -"}) +
                                  kToneValues);
  } else {
    EXPECT_EQ(form.lblFileName->text(), "<no file selected>");
    EXPECT_EQ(PlayChannel.load(), 0u);
  }
  EXPECT_TRUE(catcher.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTable,
    testing::Values(
        DropCase{"file_on_the_display", [](auto& a, auto&, auto&) { return Urls({FileUrl(a)}); },
                 kAnyAction, kOverDisplay, 1, Qt::CopyAction},
        DropCase{"file_on_a_value_label", [](auto& a, auto&, auto&) { return Urls({FileUrl(a)}); },
                 kAnyAction, kOverValueLabel, 1, Qt::CopyAction},
        DropCase{"file_on_the_load_button",
                 [](auto& a, auto&, auto&) { return Urls({FileUrl(a)}); }, kAnyAction,
                 kOverLoadButton, 1, Qt::CopyAction},
        DropCase{"file_on_an_empty_place", [](auto& a, auto&, auto&) { return Urls({FileUrl(a)}); },
                 kAnyAction, kOverEmptyPlace, 1, Qt::CopyAction},
        DropCase{"two_files_the_first_loads",
                 [](auto& a, auto& b, auto&) {
                   return Urls({FileUrl(a), FileUrl(b)});
                 },
                 kAnyAction, kOverDisplay, 1, Qt::CopyAction},
        DropCase{"link_when_copy_is_not_offered",
                 [](auto& a, auto&, auto&) { return Urls({FileUrl(a)}); },
                 Qt::MoveAction | Qt::LinkAction, kOverDisplay, 1, Qt::LinkAction},
        // Nothing is ever moved: a source that offers only a move has its file loaded as
        // a copy, and is answered no action (Qt answers only an offered one), so it keeps it.
        DropCase{"move_only_taken_as_copy",
                 [](auto& a, auto&, auto&) { return Urls({FileUrl(a)}); }, Qt::MoveAction,
                 kOverDisplay, 1, Qt::IgnoreAction},
        DropCase{"http_url_refused",
                 [](auto&, auto&, auto&) {
                   return Urls({QUrl(QStringLiteral("http://example.org/first.wav"))});
                 },
                 kAnyAction, kOverDisplay, 0, Qt::IgnoreAction},
        DropCase{"http_url_first_refused",
                 [](auto& a, auto&, auto&) {
                   return Urls({QUrl(QStringLiteral("https://example.org/a.wav")), FileUrl(a)});
                 },
                 kAnyAction, kOverDisplay, 0, Qt::IgnoreAction},
        DropCase{"folder_refused",
                 [](auto&, auto&, auto& folder) { return Urls({FileUrl(folder)}); }, kAnyAction,
                 kOverDisplay, 0, Qt::IgnoreAction},
        DropCase{"text_refused",
                 [](auto& a, auto&, auto&) {
                   auto* data = new QMimeData;
                   data->setText(a);
                   return data;
                 },
                 kAnyAction, kOverDisplay, 0, Qt::IgnoreAction}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A drop while a load runs (its measuring turns the loop) or waits to start is refused;
// the load under way finishes with its own file.
TEST(Drop, RefusedWhileALoadRunsOrWaits) {
  fixtures::TempDir dir;
  const QString running = WriteTone(dir, "running.wav", 30);
  const QString dropped = WriteTone(dir, "dropped.wav", 3);
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.show();
  BoxCatcher catcher;
  std::unique_ptr<QMimeData> data(Urls({FileUrl(dropped)}));

  std::vector<DropAnswer> duringLoad;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    if (value > 0 && duringLoad.empty() && form.LoadRunning()) {
      duringLoad.push_back(DragAndDrop(form, *data, kOverDisplay));
    }
  });
  form.LoadAudioFile(running);
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, nullptr, nullptr);
  EXPECT_FALSE(form.LoadRunning());
  ASSERT_EQ(duringLoad.size(), 1u) << "the bar moved during the load";
  EXPECT_FALSE(duringLoad[0].enterTaken);
  EXPECT_FALSE(duringLoad[0].dropTaken);
  EXPECT_FALSE(form.LoadQueued());
  EXPECT_EQ(form.lblFileName->text(), running);
  EXPECT_EQ(ValueTexts(form), kToneValues);

  form.QueueLoad(running);
  const DropAnswer whileWaiting = DragAndDrop(form, *data, kOverDisplay);
  EXPECT_FALSE(whileWaiting.enterTaken);
  EXPECT_FALSE(whileWaiting.dropTaken);
  ASSERT_TRUE(WaitForQueuedLoad(form));
  EXPECT_EQ(form.lblFileName->text(), running);

  // Once the load is done, the same drop is taken.
  EXPECT_TRUE(DragAndDrop(form, *data, kOverDisplay).dropTaken);
  ASSERT_TRUE(WaitForQueuedLoad(form));
  EXPECT_EQ(form.lblFileName->text(), dropped);
  EXPECT_TRUE(catcher.boxes.empty());
}

// Choosing in the dialog is the load's first step: a drop meanwhile is refused, and the
// dialog's answer (here a cancel) decides what loads.
TEST(Drop, RefusedWhileTheDialogIsOpen) {
  fixtures::TempDir dir;
  const QString dropped = WriteTone(dir, "dropped.wav", 3);
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.show();
  AppFolder = QString::fromStdString((dir / "no-default").string()) + u'/';
  BoxCatcher catcher;
  std::unique_ptr<QMimeData> data(Urls({FileUrl(dropped)}));
  std::optional<DropAnswer> whileOpen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (whileOpen || !form.FileOpenDialog1->isVisible()) return;
    whileOpen = DragAndDrop(form, *data, kOverDisplay);
    form.FileOpenDialog1->reject();
  });
  poll.start();
  form.btnLoadFileClick();
  poll.stop();

  ASSERT_TRUE(whileOpen.has_value());
  EXPECT_FALSE(whileOpen->enterTaken);
  EXPECT_FALSE(whileOpen->dropTaken);
  EXPECT_FALSE(form.LoadQueued());
  EXPECT_EQ(form.lblFileName->text(), AppFolder + "Quillamore.wav");
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "Can't play file");
}

}  // namespace
