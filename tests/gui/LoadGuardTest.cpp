// A load runs once at a time, and a close request during one is heard: a second press of
// the load button that waits in the queue while a load runs starts nothing, and closing
// the window during the measurement of a long file ends the load and closes the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"

namespace {

QStringList ValueTexts(const TForm1& form) {
  return {form.lblLuIntegrated->text(), form.lblLuShort->text(), form.lblLuMomentary->text(),
          form.lblLuLRA->text(),        form.lblLuPeak->text(),  form.lblLuTruePeak->text()};
}

// The six values as the command-line analyser prints them ("  Integrated   -23.0 LU").
QStringList AnalyserTexts(const QString& path) {
  QProcess analyser;
  analyser.start(QStringLiteral(VELLACOR_ANALYSE), {path});
  analyser.waitForFinished(60000);
  QStringList values;
  const auto lines = QString::fromUtf8(analyser.readAllStandardOutput()).split(u'\n');
  for (const QString& line : lines) {
    if (!line.startsWith(QStringLiteral("  "))) continue;
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    values << words[words.size() - 2] + u' ' + words.last();
  }
  return values;
}

QString Wav(const fixtures::TempDir& dir, const std::string& name, const fixtures::Signal& signal) {
  fixtures::writeWav(dir / name, signal);
  return QString::fromStdString((dir / name).string());
}

// Counts the times a dialog shows; each after the first is cancelled as it shows.
class DialogCounter : public QObject {
 public:
  explicit DialogCounter(QDialog* dialog) : dialog_(dialog) { dialog_->installEventFilter(this); }
  ~DialogCounter() override { dialog_->removeEventFilter(this); }
  int shown = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Show && ++shown > 1) {
      QMetaObject::invokeMethod(dialog_, &QDialog::reject, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QDialog* dialog_;
};

TEST(LoadGuard, ASecondPressQueuedDuringALoadStartsNothing) {
  fixtures::TempDir dir;
  const QString path =
      Wav(dir, "tone.wav", {44100, 2, 6 * 44100, fixtures::sine(997.0, 44100, 0.25)});
  auto created = CreateForm();
  TForm1& form = *created.form;
  form.show();
  BoxCatcher catcher;

  // Once the load has started (it sets the bar to 0 before the measurement), a second
  // press waits in the queue; the load's next turn of the message loop delivers it.
  // Any dialog it opened is counted and cancelled, so a fault shows as a count rather
  // than a hang.
  DialogCounter dialogs(form.FileOpenDialog1);
  bool pressQueued = false;
  form.ProgressBar1->reset();  // so that the load's setting of the bar to 0 is a change
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&] {
    if (pressQueued || !form.LoadRunning()) return;
    pressQueued = true;
    QMetaObject::invokeMethod(form.btnLoadFile, &QPushButton::click, Qt::QueuedConnection);
  });

  LoadThroughDialog(form, path);
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, &form, nullptr);
  ASSERT_TRUE(pressQueued);
  QApplication::processEvents();

  EXPECT_EQ(dialogs.shown, 1) << "the queued press opened the dialog again";
  EXPECT_FALSE(form.LoadRunning());
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_EQ(form.lblFileName->text(), path);
  EXPECT_EQ(DecodeChannel.load(), 0u) << "the measuring channel is released";
  EXPECT_EQ(ValueTexts(form), AnalyserTexts(path));
}

TEST(LoadGuard, ClosingDuringTheMeasurementEndsTheLoadAndCloses) {
  fixtures::TempDir dir;
  // An hour, so that the measurement is far from its end when the close comes.
  const QString path =
      Wav(dir, "long.wav", {8000, 1, 3600 * 8000, fixtures::sine(440.0, 8000, 0.25)});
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
    }
  });

  LoadThroughDialog(form, path);
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, &form, nullptr);
  ASSERT_TRUE(closeQueued) << "the bar never moved";
  EXPECT_FALSE(form.LoadRunning());
  EXPECT_LT(progressHighest, progressMaximum) << "the measurement ran to its end";
  EXPECT_EQ(DecodeChannel.load(), 0u) << "the measuring channel is released";
  EXPECT_EQ(ValueTexts(form).first(), "-.- LU") << "nothing shown as measured";

  // The close the load put off comes next, and the window's close steps run.
  for (int turn = 0; turn < 100 && form.isVisible(); ++turn) QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(BytesPerColumn.load(), 0u);
  EXPECT_EQ(WaveBitmap, nullptr);
  EXPECT_TRUE(catcher.boxes.empty());
}

}  // namespace
