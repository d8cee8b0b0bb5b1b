// What reaches the window while a load measures: the message loop turns during the
// measurement, so a second press of the load button and a close request can arrive. A press
// must start nothing; a close ends the load and then the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "AudioFixtures.h"
#include "FormTestSupport.h"

namespace {

// A stereo 1 kHz sine at -23 dBFS: EBU Tech 3341's first case, -23.0 LUFS by definition.
QString ReferenceTone(const fixtures::TempDir& dir, double seconds) {
  const auto path = dir / "tone-23.wav";
  fixtures::writeWav(path, {48000, 2, static_cast<std::int64_t>(seconds * 48000),
                            fixtures::sine(1000.0, 48000, std::pow(10.0, -23.0 / 20.0))});
  return QString::fromStdString(path.string());
}

// Answers the file dialog: the first time with path, every later time by cancelling it, and
// counts how often it was shown.
class DialogAnswers : public QObject {
 public:
  DialogAnswers(QFileDialog* dialog, QString path) : dialog_(dialog), path_(std::move(path)) {
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { answer(); });
    poll_.start();
  }
  int shown = 0;
  std::function<void()> afterFirstAnswer;

 private:
  void answer() {
    if (!dialog_->isVisible()) return;
    ++shown;
    if (shown > 1) {
      dialog_->reject();
      return;
    }
    dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path_);
    QMetaObject::invokeMethod(dialog_, "accept");  // as Enter in the name box does
    if (afterFirstAnswer) afterFirstAnswer();
  }
  QFileDialog* dialog_;
  QString path_;
  QTimer poll_;
};

TEST(LoadWhileRunning, ASecondPressDuringTheLoadStartsNothingAndTheValuesStayRight) {
  fixtures::TempDir dir;
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.show();
  const QString path = ReferenceTone(dir, 20.0);
  DialogAnswers answers(form.FileOpenDialog1, path);
  // Queued behind the dialog's answer, so it arrives at the load's first turn of the loop.
  answers.afterFirstAnswer = [&form] {
    QMetaObject::invokeMethod(form.btnLoadFile, "click", Qt::QueuedConnection);
  };

  form.btnLoadFileClick();
  QApplication::processEvents();  // anything the load left queued

  EXPECT_EQ(answers.shown, 1) << "the second press opened the dialog again";
  EXPECT_FALSE(form.LoadRunning());
  EXPECT_EQ(form.lblFileName->text(), path);
  EXPECT_EQ(form.lblBassLoudnessStartCheck->text(), "BASS Loudness : OK");
  EXPECT_EQ(ValueTexts(form),
            QStringList({"-23.0 LU", "-23.0 LU", "-23.0 LU", "0.0 dB", "-23.0 dB", "-23.0 dB"}));
  EXPECT_EQ(DecodeChannel.load(), 0u);
  EXPECT_EQ(LoudnessHandle.load(), 0u);
}

TEST(LoadWhileRunning, ACloseRequestDuringTheMeasurementEndsTheLoadAndThenTheWindow) {
  fixtures::TempDir dir;
  // An hour, so that the measurement is far from its end when the close comes.
  const auto path = dir / "long.wav";
  fixtures::writeWav(path, {8000, 1, 3600 * 8000, fixtures::sine(440.0, 8000, 0.25)});
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.show();
  BoxCatcher catcher;

  // The window manager's close, queued as the bar first moves: the measurement's next
  // turn of the message loop delivers it.
  int progressHighest = 0;
  int progressMaximum = 0;
  bool closeQueued = false;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&](int value) {
    progressHighest = std::max(progressHighest, value);
    progressMaximum = form.ProgressBar1->maximum();
    if (value > 0 && !closeQueued) {
      closeQueued = true;
      QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
      // The window turns its message loop every 20 ms of the reading; on a fast machine the
      // pool's workers measure the whole hour within one turn. Holding the reading thread as
      // long as a turn (the workers go on) makes this turn the one that hears the close.
      QThread::msleep(30);
    }
  });

  form.LoadAudioFile(QString::fromStdString(path.string()));
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, &form, nullptr);
  ASSERT_TRUE(closeQueued) << "the bar never moved";
  EXPECT_FALSE(form.LoadRunning());
  EXPECT_TRUE(form.isVisible()) << "the close waits until the load has let go of its channels";
  EXPECT_LT(progressHighest, progressMaximum) << "the measurement ran to its end";
  EXPECT_EQ(DecodeChannel.load(), 0u) << "the measuring channel is released";
  EXPECT_EQ(ValueTexts(form),
            QStringList({"-.- LU", "-.- LU", "-.- LU", "-.- dB", "-.- dB", "-.- dB"}));

  // The close the load put off comes next, and the window's close steps run.
  for (int turn = 0; turn < 100 && form.isVisible(); ++turn) QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(BytesPerColumn.load(), 0u);
  EXPECT_EQ(WaveBitmap, nullptr);
  EXPECT_TRUE(catcher.boxes.empty());
}

}  // namespace
