// The road of one load: choose a file, open it to measure, to play and to draw, then
// measure it from start to end and show the six results. All on the UI thread.
#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <limits>

#include "audio/LoudnessFormat.h"
#include "audio/measure/Measurement.h"
#include "platform/MessageBox.h"
#include "ui/ScanThread.h"
#include "ui/frmMain.h"
#include "ui/history/HistoryFeed.h"

namespace {

constexpr DWORD kPlayStreamFlags = BASS_UNICODE;
constexpr DWORD kPlayMusicFlags =
    BASS_UNICODE | BASS_MUSIC_PRESCAN | BASS_MUSIC_POSRESET | BASS_MUSIC_RAMP;
// How often the message loop turns while a file is measured, in ms: the display's pace.
constexpr qint64 kEventTurnMs = 20;

const QColor kAqua(0, 255, 255);
const QColor kRed(255, 0, 0);

// The bar counts bytes while they fit its signed 32-bit range; longer files count in
// larger units, so the bar still runs from empty to full.
int progressShift(QWORD length) {
  int shift = 0;
  while ((length >> shift) > static_cast<QWORD>(std::numeric_limits<int>::max())) ++shift;
  return shift;
}

const char16_t* nameOf(const QString& fileName) {
  return reinterpret_cast<const char16_t*>(fileName.utf16());
}

}  // namespace

DWORD openStreamOrMusic(const QString& fileName, DWORD streamFlags, DWORD musicFlags) {
  const DWORD stream = BASS_StreamCreateFile(FALSE, nameOf(fileName), 0, 0, streamFlags);
  if (stream != 0) return stream;
  return BASS_MusicLoad(FALSE, nameOf(fileName), 0, 0, musicFlags, BASS_MUSIC_OUTPUT_RATE);
}

void TForm1::btnLoadFileClick() {
  if (FLoadRunning) return;  // a press that waited while a load ran starts nothing
  // The default file stays when the dialog is cancelled.
  AudioFileName = AppFolder + QStringLiteral("Quillamore.wav");
  const bool confirmed = FileOpenDialog1->exec() == QDialog::Accepted;
  // A completion list still open when Enter confirmed the name would outlive the dialog.
  for (auto* completer : FileOpenDialog1->findChildren<QCompleter*>()) completer->popup()->hide();
  if (confirmed && !FileOpenDialog1->selectedFiles().isEmpty()) {
    AudioFileName = FileOpenDialog1->selectedFiles().constFirst();
  }
  LoadAudioFile(AudioFileName);
}

void TForm1::LoadAudioFile(const QString& fileName) {
  if (FLoadRunning) return;
  FLoadRunning = true;
  AudioFileName = fileName;
  measure::Measurement measurement;
  ShowLoadStarting();
  ClearLoudnessHistory(QStringLiteral("Measuring..."));
  OpenMeasuringChannel(measurement);
  if (OpenPlayChannel(measurement)) {
    SetBytesPerColumn();
    StartPlayback();
    StartPeakScan();
    StartMeasurement(measurement);
    const bool measured = MeasureToEnd(measurement);
    if (measured) ShowLoudnessResults(measurement);
    if (measured) ShowDamage(measurement);
    ShowLoudnessHistory(measurement, measured);
  } else {
    ShowLoadedFileAgain();
  }
  measurement.close();  // the measuring channel, and the measurement with it
  DecodeChannel = 0;
  LoudnessHandle = 0;
  FLoadRunning = false;
  // A close asked for during the load was put off until the load had let go of its channels.
  if (FCloseRequestedDuringLoad)
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::ShowLoadStarting() {
  lblFileName->setText(AudioFileName);
  lblFileNameCheck->setText(QStringLiteral("Audio FileName OK ?"));
  lblBASSStreamCreateFileCheck->setText(QStringLiteral("BASS Decode channel OK ?"));
  lblBassLoudnessStartCheck->setText(QStringLiteral("Bass Loudness Start OK ?"));
  lblProgress->setText(QStringLiteral("- / -"));
  lblDamagedAudio->hide();
  lblDamagedAudio->clear();
  // Only a file is an audio file: a folder of that name fails as a missing file does.
  lblFileNameCheck->setText(QFileInfo(AudioFileName).isFile()
                                ? QStringLiteral("Audio file : OK")
                                : QStringLiteral("Audio file not found !"));
}

// After "Can't play file" the earlier file goes on playing, and its waveform and values stay:
// the label and the history's title name it again, so they are not read as the failed
// file's. With no earlier file the failed name stays; there is nothing to mistake.
void TForm1::ShowLoadedFileAgain() {
  if (!FLoadedFileName.isEmpty()) lblFileName->setText(FLoadedFileName);
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = (FLoadedFileName.isEmpty() ? AudioFileName : FLoadedFileName).toStdString();
  feed->reason = "The file could not be opened.";
  FeedLoudnessHistory(std::move(feed));
}

// A file that cannot be measured is still played and drawn, so only the caption reports it.
void TForm1::OpenMeasuringChannel(measure::Measurement& measurement) {
  if (const int code = measurement.open(nameOf(AudioFileName)); code != 0) {
    lblBASSStreamCreateFileCheck->setText(
        QStringLiteral("BASS Decode stream : Err ! (%1)").arg(code));
  } else {
    lblBASSStreamCreateFileCheck->setText(QStringLiteral("BASS Decode stream : OK"));
  }
  DecodeChannel = measurement.channel();
}

// The play channel, as a stream or else as a tracker module. Only one file plays at a time:
// the earlier play channel (and its end sync) goes once the new one is open.
bool TForm1::OpenPlayChannel(measure::Measurement& measurement) {
  const DWORD newPlayChannel = openStreamOrMusic(AudioFileName, kPlayStreamFlags, kPlayMusicFlags);
  if (newPlayChannel == 0) {
    measurement.close();  // else the measuring channel would stay open until the program ends
    DecodeChannel = 0;
    // A plain message, without an icon; the label still names the file that failed.
    platform::MessageBoxW(MainWindowHandle, QStringLiteral("Can't play file"), windowTitle(),
                          platform::mb::kOk);
    return false;
  }
  FLoadedFileName = AudioFileName;
  if (const DWORD earlier = PlayChannel.exchange(newPlayChannel); earlier != 0) {
    BASS_ChannelStop(earlier);
    BASS_StreamFree(earlier);
  }
  return true;
}

// At least 20 ms of audio per column.
void TForm1::SetBytesPerColumn() {
  const auto length = static_cast<std::int64_t>(BASS_ChannelGetLength(PlayChannel, BASS_POS_BYTE));
  QWORD perColumn = static_cast<QWORD>(std::max<std::int64_t>(0, length / ColumnCount));
  perColumn = std::max(perColumn, BASS_ChannelSeconds2Bytes(PlayChannel, 0.02));
  BytesPerColumn = static_cast<DWORD>(perColumn);
}

// Attaches the measurement, clears the six values and readies the bar, then lets the message
// loop turn once so the new captions and the empty bar are drawn before the reading starts.
void TForm1::StartMeasurement(measure::Measurement& measurement) {
  const bool started = measurement.channel() != 0 && measurement.start() == 0;
  LoudnessHandle = measurement.loudness();
  lblBassLoudnessStartCheck->setText(started ? QStringLiteral("BASS Loudness : OK")
                                             : QStringLiteral("BASS Loudness : Err !"));
  for (QLabel* label : {lblLuIntegrated, lblLuShort, lblLuMomentary}) {
    label->setText(QStringLiteral("-.- LU"));
  }
  for (QLabel* label : {lblLuLRA, lblLuPeak, lblLuTruePeak})
    label->setText(QStringLiteral("-.- dB"));
  SetFontColour(lblLuPeak, kAqua);
  SetFontColour(lblLuTruePeak, kAqua);

  const int shift = progressShift(measurement.lengthBytes());
  const int maximum = static_cast<int>(measurement.lengthBytes() >> shift);
  ProgressBar1->setRange(0, std::max(maximum, 1));  // a range of 0..0 would animate as "busy"
  ProgressBar1->setValue(0);
  QCoreApplication::processEvents();
}

// Reads the whole file through the measurement with the bar moving. The message loop turns
// every few reads, so the window repaints and a close request is heard; the close ends the
// reading. True when the file was read to its end and something was measured.
bool TForm1::MeasureToEnd(measure::Measurement& measurement) {
  const int shift = progressShift(measurement.lengthBytes());
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  const bool complete = measurement.readToEnd([&](std::uint64_t done, std::uint64_t) {
    ProgressBar1->setValue(
        static_cast<int>(std::min<QWORD>(done >> shift, ProgressBar1->maximum())));
    if (sinceEvents.elapsed() >= kEventTurnMs) {
      QCoreApplication::processEvents();
      sinceEvents.restart();
    }
    return !FCloseRequestedDuringLoad;
  });
  ProgressBar1->setValue(0);
  // A reading that failed by itself (the file changed while it was read) shows its code as
  // the other failures do; the labels keep "-.-".
  if (const int code = measurement.readError(); code != 0) {
    lblBassLoudnessStartCheck->setText(QStringLiteral("BASS Loudness : Err ! (%1)").arg(code));
  }
  // Nothing was measured when the measurement could not start; the labels keep "-.-".
  return complete && measurement.loudness() != 0;
}

void TForm1::ShowLoudnessResults(const measure::Measurement& measurement) {
  using loudness::Quantity;
  const std::string separator = QLocale().decimalPoint().toStdString();
  const std::pair<Quantity, QLabel*> results[] = {
      {Quantity::Integrated, lblLuIntegrated}, {Quantity::ShortTerm, lblLuShort},
      {Quantity::Momentary, lblLuMomentary},   {Quantity::Range, lblLuLRA},
      {Quantity::SamplePeak, lblLuPeak},       {Quantity::TruePeak, lblLuTruePeak}};
  for (const auto& [quantity, label] : results) {
    const float level = measurement.level(quantity).value_or(0.0f);
    label->setText(QString::fromStdString(loudness::formatLevel(quantity, level, separator)));
    if (quantity == Quantity::SamplePeak || quantity == Quantity::TruePeak) {
      const bool above = loudness::isAboveFullScale(loudness::shownValue(quantity, level));
      SetFontColour(label, above ? kRed : kAqua);
    }
  }
}

// "Damaged audio : N frames (S s) skipped", the seconds with two decimals in the user's
// decimal separator; the frames that failed to decode were heard and measured as silence.
void TForm1::ShowDamage(const measure::Measurement& measurement) {
  const auto damage = measurement.damage();
  if (!damage || !damage->any()) return;
  const QString seconds = QLocale().toString(damage->seconds, 'f', 2);
  lblDamagedAudio->setText(
      QStringLiteral("Damaged audio : %1 %2 (%3 s) skipped")
          .arg(damage->frames)
          .arg(damage->frames == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
          .arg(seconds));
  lblDamagedAudio->show();
}

void TForm1::SetFontColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}
