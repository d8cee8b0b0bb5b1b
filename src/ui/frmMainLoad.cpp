// The road of one load: choose a file, open it to measure, to play and to draw, then
// measure it from start to end and show the six results.
#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <vector>

#include "audio/BASSloud.h"
#include "audio/LoudnessFormat.h"
#include "ui/ScanThread.h"
#include "ui/frmMain.h"

namespace {

constexpr DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr DWORD kPlayStreamFlags = BASS_UNICODE;
constexpr DWORD kPlayMusicFlags =
    BASS_UNICODE | BASS_MUSIC_PRESCAN | BASS_MUSIC_POSRESET | BASS_MUSIC_RAMP;
constexpr DWORD kMeasureFlags = BASS_LOUDNESS_INTEGRATED | BASS_LOUDNESS_RANGE |
                                BASS_LOUDNESS_PEAK | BASS_LOUDNESS_TRUEPEAK |
                                BASS_LOUDNESS_AUTOFREE;
constexpr DWORD kReadBytes = 80004;  // 20001 floats per read

const QColor kAqua(0, 255, 255);
const QColor kRed(255, 0, 0);

// The bar counts bytes while they fit its signed 32-bit range; longer files count in
// larger units, so the bar still runs from empty to full.
int ProgressShift(QWORD length) {
  int shift = 0;
  while ((length >> shift) > static_cast<QWORD>(std::numeric_limits<int>::max())) ++shift;
  return shift;
}

const char16_t* NameOf(const QString& fileName) {
  return reinterpret_cast<const char16_t*>(fileName.utf16());
}

}  // namespace

DWORD OpenStreamOrMusic(const QString& fileName, DWORD streamFlags, DWORD musicFlags) {
  const DWORD stream = BASS_StreamCreateFile(FALSE, NameOf(fileName), 0, 0, streamFlags);
  if (stream != 0) return stream;
  return BASS_MusicLoad(FALSE, NameOf(fileName), 0, 0, musicFlags, BASS_MUSIC_OUTPUT_RATE);
}

void TForm1::btnLoadFileClick() {
  // 1-2: the default file stays when the dialog is cancelled.
  AudioFileName = AppFolder + QStringLiteral("Quillamore.wav");
  const bool confirmed = FileOpenDialog1->exec() == QDialog::Accepted;
  // A completion list still open when Enter confirmed the name would outlive the dialog.
  for (auto* completer : FileOpenDialog1->findChildren<QCompleter*>()) completer->popup()->hide();
  if (confirmed && !FileOpenDialog1->selectedFiles().isEmpty()) {
    AudioFileName = FileOpenDialog1->selectedFiles().constFirst();
  }
  LoadAudioFile(AudioFileName);
}

bool TForm1::LoadRunning() const { return FLoadRunning; }

void TForm1::LoadAudioFile(const QString& fileName) {
  // The load turns the message loop (the captions, the bar, a message box); a drop arriving
  // meanwhile asks LoadRunning() and is refused.
  FLoadRunning = true;
  const auto loadEnded = qScopeGuard([this] { FLoadRunning = false; });
  AudioFileName = fileName;
  // 3-5
  lblFileName->setText(AudioFileName);
  lblFileNameCheck->setText(QStringLiteral("Audio FileName OK ?"));
  lblBASSStreamCreateFileCheck->setText(QStringLiteral("BASS Decode channel OK ?"));
  lblBassLoudnessStartCheck->setText(QStringLiteral("Bass Loudness Start OK ?"));
  lblProgress->setText(QStringLiteral("- / -"));
  lblFileNameCheck->setText(QFileInfo::exists(AudioFileName)
                                ? QStringLiteral("Audio file : OK")
                                : QStringLiteral("Audio file not found !"));

  // 6: the measuring channel.
  QWORD decodedLength = 0;
  DecodeChannel = BASS_StreamCreateFile(FALSE, NameOf(AudioFileName), 0, 0, kDecodeFlags);
  if (DecodeChannel == 0) {
    lblBASSStreamCreateFileCheck->setText(
        QStringLiteral("BASS Decode stream : Err ! (%1)").arg(BASS_ErrorGetCode()));
  } else {
    decodedLength = BASS_ChannelGetLength(DecodeChannel, BASS_POS_BYTE);
    lblBASSStreamCreateFileCheck->setText(QStringLiteral("BASS Decode stream : OK"));
  }

  // 7: the play channel, as a stream or else as a tracker module.
  const DWORD newPlayChannel = OpenStreamOrMusic(AudioFileName, kPlayStreamFlags, kPlayMusicFlags);
  if (newPlayChannel == 0) {
    // The measuring channel would otherwise stay open until the program ends.
    if (DecodeChannel != 0) BASS_StreamFree(DecodeChannel);
    DecodeChannel = 0;
    QMessageBox::information(this, windowTitle(), QStringLiteral("Can't play file"),
                             QMessageBox::Ok);
    return;
  }
  // Only one file plays at a time: the earlier play channel (and its end sync) goes now.
  if (const DWORD earlier = PlayChannel.exchange(newPlayChannel); earlier != 0) {
    BASS_ChannelStop(earlier);
    BASS_StreamFree(earlier);
  }

  // 8: at least 20 ms of audio per column.
  const auto length = static_cast<std::int64_t>(BASS_ChannelGetLength(PlayChannel, BASS_POS_BYTE));
  QWORD perColumn = static_cast<QWORD>(std::max<std::int64_t>(0, length / ColumnCount));
  perColumn = std::max(perColumn, BASS_ChannelSeconds2Bytes(PlayChannel, 0.02));
  BytesPerColumn = static_cast<DWORD>(perColumn);

  StartPlayback();  // 9
  StartPeakScan();  // 10

  // 11
  LoudnessHandle = DecodeChannel != 0 ? BASS_Loudness_Start(DecodeChannel, kMeasureFlags, 0) : 0;
  lblBassLoudnessStartCheck->setText(LoudnessHandle != 0 ? QStringLiteral("BASS Loudness : OK")
                                                         : QStringLiteral("BASS Loudness : Err !"));
  // 12
  for (QLabel* label : {lblLuIntegrated, lblLuShort, lblLuMomentary}) {
    label->setText(QStringLiteral("-.- LU"));
  }
  for (QLabel* label : {lblLuLRA, lblLuPeak, lblLuTruePeak})
    label->setText(QStringLiteral("-.- dB"));
  SetFontColour(lblLuPeak, kAqua);
  SetFontColour(lblLuTruePeak, kAqua);

  // 13-14: the bar, then one turn of the message loop so the new captions are drawn.
  const int shift = ProgressShift(decodedLength);
  const int maximum = static_cast<int>(decodedLength >> shift);
  ProgressBar1->setRange(0, std::max(maximum, 1));  // a range of 0..0 would animate as "busy"
  ProgressBar1->setValue(0);
  QCoreApplication::processEvents();

  // 15: the whole file through the measurement; the bar repaints itself as it moves.
  std::vector<char> buffer(kReadBytes);
  QWORD read = 0;
  while (static_cast<std::int32_t>(BASS_ChannelGetData(DecodeChannel, buffer.data(), kReadBytes)) >=
         0) {
    read += kReadBytes;
    ProgressBar1->setValue(
        static_cast<int>(std::min<QWORD>(read >> shift, ProgressBar1->maximum())));
  }
  ProgressBar1->setValue(0);  // 16

  // 17: nothing was measured when the measurement could not start; the labels keep "-.-".
  if (LoudnessHandle != 0) ShowLoudnessResults();

  BASS_StreamFree(DecodeChannel);  // 18: the measurement goes with it
  DecodeChannel = 0;
}

void TForm1::ShowLoudnessResults() {
  using loudness::Quantity;
  const std::string separator = QLocale().decimalPoint().toStdString();
  const std::pair<Quantity, QLabel*> results[] = {
      {Quantity::Integrated, lblLuIntegrated}, {Quantity::ShortTerm, lblLuShort},
      {Quantity::Momentary, lblLuMomentary},   {Quantity::Range, lblLuLRA},
      {Quantity::SamplePeak, lblLuPeak},       {Quantity::TruePeak, lblLuTruePeak}};
  const DWORD modes[] = {BASS_LOUDNESS_GET_INTEGRATED,  BASS_LOUDNESS_GET_WINDOW(3000),
                         BASS_LOUDNESS_GET_WINDOW(400), BASS_LOUDNESS_GET_RANGE,
                         BASS_LOUDNESS_GET_PEAK,        BASS_LOUDNESS_GET_TRUEPEAK};
  for (size_t i = 0; i < std::size(results); ++i) {
    const auto [quantity, label] = results[i];
    float level = 0.0f;  // a failed query leaves it as it is
    BASS_Loudness_GetLevel(LoudnessHandle, modes[i], &level);
    label->setText(QString::fromStdString(loudness::formatLevel(quantity, level, separator)));
    if (quantity == Quantity::SamplePeak || quantity == Quantity::TruePeak) {
      const bool above = loudness::isAboveFullScale(loudness::shownValue(quantity, level));
      SetFontColour(label, above ? kRed : kAqua);
    }
  }
}

void TForm1::SetFontColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}
