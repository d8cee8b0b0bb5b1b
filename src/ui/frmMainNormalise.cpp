// "Save normalised copy…" in the main window's context menu: a copy of the loaded file with
// one linear gain to the history window's target (lowered to keep the true peak at the
// ceiling), written and measured by a NormaliseJob off the UI thread while a progress dialog
// shows how far it is; the window goes on answering and playing. The message at the end says
// the level the copy reached. UI thread, apart from the job's own thread.
#include <QAction>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "audio/LoudnessFormat.h"
#include "ui/NormaliseJob.h"
#include "ui/frmMain.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistorySettings.h"

namespace {

// The highest true peak of a copy, dBTP: the usual delivery ceiling.
constexpr double kCeilingDbtp = -1.0;
constexpr int kProgressSteps = 1000;
constexpr int kPollMs = 50;

QString oneDecimal(double value) {
  return QString::fromStdString(
      loudness::formatOneDecimal(static_cast<float>(value), loudness::currentDecimalSeparator()));
}

QString signedDecimal(double value) {
  return (value > 0 ? QStringLiteral("+") : QString()) + oneDecimal(value);
}

bool sameFile(const QString& a, const QString& b) {
  std::error_code error;
  return std::filesystem::equivalent(a.toStdString(), b.toStdString(), error);
}

}  // namespace

void TForm1::SetUpNormalisedCopy() {
  actSaveNormalisedCopy = new QAction(QStringLiteral("Save normalised copy…"), this);
  actSaveNormalisedCopy->setObjectName(QStringLiteral("actSaveNormalisedCopy"));
  connect(actSaveNormalisedCopy, &QAction::triggered, this, &TForm1::SaveNormalisedCopy);
}

bool TForm1::CanSaveNormalisedCopy() const {
  return FNormaliseJob == nullptr && FHistoryFeed != nullptr && FHistoryFeed->integrated &&
         std::isfinite(*FHistoryFeed->integrated) && !FHistoryFeed->fileName.empty();
}

QFileDialog* TForm1::NormalisedCopyDialog() {
  if (FNormaliseDialog == nullptr) {
    FNormaliseDialog = new QFileDialog(this);
    FNormaliseDialog->setObjectName(QStringLiteral("NormalisedCopyDialog"));
    FNormaliseDialog->setWindowTitle(QStringLiteral("Save normalised copy"));
    FNormaliseDialog->setAcceptMode(QFileDialog::AcceptSave);
    FNormaliseDialog->setFileMode(QFileDialog::AnyFile);
    FNormaliseDialog->setNameFilters(
        {QStringLiteral("FLAC, 24-bit (*.flac)"), QStringLiteral("WAV (*.wav)")});
    FNormaliseDialog->setDefaultSuffix(QStringLiteral("flac"));
  }
  return FNormaliseDialog;
}

void TForm1::SaveNormalisedCopy() {
  if (!CanSaveNormalisedCopy()) return;
  const double target = history::settings::loadTarget();
  const auto gain =
      measure::copyGain(*FHistoryFeed->integrated, FHistoryFeed->truePeakDb.value_or(-INFINITY),
                        target, kCeilingDbtp);
  if (!gain) return;
  const QString source = QString::fromStdString(FHistoryFeed->fileName);
  const QFileInfo audio(source);
  QFileDialog* dialog = NormalisedCopyDialog();
  dialog->setDirectory(audio.absolutePath());
  dialog->selectFile(audio.completeBaseName() + QStringLiteral("-normalised.flac"));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  const QString targetPath = dialog->selectedFiles().constFirst();
  if (sameFile(targetPath, source)) {
    QMessageBox box(
        QMessageBox::Warning, windowTitle(),
        QStringLiteral("The copy cannot replace the file it is made from.\n") + targetPath,
        QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return;
  }
  measure::CopyRequest request;
  request.source = source.toStdString();
  request.target = targetPath.toStdString();
  request.format = targetPath.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)
                       ? measure::CopyFormat::Wav
                       : measure::CopyFormat::Flac;
  request.gainDb = gain->gainDb;
  FNormaliseGain = *gain;
  FNormaliseTarget = target;
  FNormaliseJob = std::make_unique<ui::NormaliseJob>(std::move(request));
  FNormaliseJobPath = targetPath;

  auto* progress =
      new QProgressDialog(QStringLiteral("Writing ") + QFileInfo(targetPath).fileName(),
                          QStringLiteral("Cancel"), 0, kProgressSteps, this);
  progress->setObjectName(QStringLiteral("NormalisedCopyProgress"));
  progress->setWindowTitle(QStringLiteral("Save normalised copy"));
  // Not modal: the window goes on answering (playing, loading, the history) meanwhile.
  progress->setWindowModality(Qt::NonModal);
  progress->setMinimumDuration(0);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  connect(progress, &QProgressDialog::canceled, this, [this] {
    if (FNormaliseJob) FNormaliseJob->cancel();
  });
  auto* poll = new QTimer(progress);
  connect(poll, &QTimer::timeout, this, [this, progress, poll] {
    if (FNormaliseJob == nullptr) return;
    progress->setValue(static_cast<int>(FNormaliseJob->fraction() * (kProgressSteps - 1)));
    if (!FNormaliseJob->finished()) return;
    poll->stop();
    progress->close();
    FinishNormalisedCopy();
  });
  poll->start(kPollMs);
}

void TForm1::FinishNormalisedCopy() {
  const std::unique_ptr<ui::NormaliseJob> job = std::move(FNormaliseJob);
  const ui::NormaliseJob::Outcome& outcome = job->outcome();
  QString text;
  QMessageBox::Icon icon = QMessageBox::Information;
  if (!outcome.written) {
    icon = QMessageBox::Warning;
    text = QStringLiteral("No copy was saved: ") + QString::fromStdString(outcome.error) + u'\n' +
           FNormaliseJobPath;
  } else {
    text = QStringLiteral("Saved ") + FNormaliseJobPath + QStringLiteral(" (") +
           QString::fromStdString(outcome.sampleFormat) + QStringLiteral(")\nGain ") +
           signedDecimal(FNormaliseGain.gainDb) + QStringLiteral(" dB to the target of ") +
           oneDecimal(FNormaliseTarget) + QStringLiteral(" LUFS.");
    if (FNormaliseGain.limitedByCeiling) {
      text += QStringLiteral("\nThe gain was lowered to keep the true peak at the ceiling of ") +
              oneDecimal(kCeilingDbtp) + QStringLiteral(" dBTP: the copy reaches ") +
              oneDecimal(FNormaliseGain.reachedLufs) + QStringLiteral(" LUFS.");
    }
    if (outcome.floatAsInteger) {
      text += QStringLiteral("\nFLAC holds no float samples: the copy is 24-bit.");
    }
    if (outcome.measured) {
      text += QStringLiteral("\nThe copy measures ") + oneDecimal(outcome.integratedLufs) +
              QStringLiteral(" LUFS, true peak ") + oneDecimal(outcome.truePeakDbtp) +
              QStringLiteral(" dBTP.");
    }
  }
  QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);  // the path is shown as it is
  box.exec();
}
