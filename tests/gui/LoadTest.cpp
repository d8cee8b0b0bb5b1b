// The load as a user runs it: the real dialog (a name typed into it, or cancelled), the
// status captions, the six values and the peak colours, compared with vellacor-analyse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "AudioFixtures.h"
#include "Deadlines.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"

namespace {

struct LoadResult {
  std::vector<CapturedBox> boxes;
  int progressHighest = 0;
  int progressMaximum = 0;
};

LoadResult Load(TForm1& form, const QString& path) {
  LoadResult result;
  BoxCatcher catcher;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    result.progressHighest = std::max(result.progressHighest, value);
    result.progressMaximum = form.ProgressBar1->maximum();
  });
  LoadThroughDialog(form, path);
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, nullptr, nullptr);
  result.boxes = catcher.boxes;
  return result;
}

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// The six values as the command-line analyser prints them ("  Integrated   -23.0 LU").
QStringList AnalyserTexts(const QString& path) {
  QProcess analyser;
  analyser.start(QStringLiteral(VELLACOR_ANALYSE), {path});
  analyser.waitForFinished(
      static_cast<int>(fixtures::scaledDeadline(std::chrono::seconds(60)).count()));
  QStringList values;
  const auto lines = QString::fromUtf8(analyser.readAllStandardOutput()).split(u'\n');
  for (const QString& line : lines) {
    if (!line.startsWith(QStringLiteral("  "))) continue;
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    values << words[words.size() - 2] + u' ' + words.last();
  }
  return values.mid(0, 6);  // the window's six; the analyser adds maxima and PLR after them
}

const QColor kAqua(0, 255, 255);
const QColor kRed(255, 0, 0);
const QStringList kUnmeasured = {"-.- LU", "-.- LU", "-.- LU", "-.- dB", "-.- dB", "-.- dB"};

enum class Values { AsAnalyser, Literal, Unmeasured, Silent };

struct LoadCase {
  std::string name;
  std::function<QString(const fixtures::TempDir&)> makeFile;  // empty name: cancel the dialog
  QString fileCheck;
  QString decodeCheck;
  QString loudnessCheck;  // empty: the load ends at "Can't play file"
  Values values;
  bool peaksRed;
  // Worked out by hand: the play channel's 16-bit length in bytes over the display's 345
  // columns, or 20 ms of it when that is more. Empty where the length is not known here.
  std::optional<DWORD> bytesPerColumn = std::nullopt;
  QStringList literalValues = {};  // with Values::Literal
};

std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.name; }

QString Wav(const fixtures::TempDir& dir, const std::string& name, fixtures::Signal signal,
            fixtures::WavEncoding encoding = fixtures::WavEncoding::Pcm16) {
  fixtures::writeWav(dir / name, signal, encoding);
  return QString::fromStdString((dir / name).string());
}

// A programme-like stereo signal: a tone whose level steps, so the values are not trivial.
fixtures::Signal SteppedTone(int channels, double seconds) {
  return {44100, channels, static_cast<std::int64_t>(seconds * 44100), [](std::int64_t f, int ch) {
            const double level = (f / 44100) % 4 == 0 ? 0.05 : 0.3;
            return level * std::sin(2 * M_PI * (ch == 0 ? 997.0 : 1499.0) * f / 44100.0);
          }};
}

class LoadTable : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, CaptionsValuesAndColours) {
  const LoadCase& c = GetParam();
  fixtures::TempDir dir;
  auto created = CreateForm();
  TForm1& form = *created.form;
  const QString path = c.makeFile(dir);
  if (path.isEmpty()) AppFolder = QString::fromStdString(dir.path().string()) + u'/';

  const LoadResult result = Load(form, path);

  EXPECT_EQ(form.lblFileName->text(), path.isEmpty() ? AppFolder + "Quillamore.wav" : path);
  EXPECT_EQ(form.lblFileNameCheck->text(), c.fileCheck);
  EXPECT_EQ(form.lblBASSStreamCreateFileCheck->text(), c.decodeCheck);
  EXPECT_EQ(form.lblProgress->text(), "- / -");
  EXPECT_EQ(DecodeChannel.load(), 0u) << "the measuring channel is released";
  if (c.loudnessCheck.isEmpty()) {
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, "Can't play file");
    EXPECT_EQ(form.lblBassLoudnessStartCheck->text(), "Bass Loudness Start OK ?");
    EXPECT_EQ(PlayChannel.load(), 0u);
    EXPECT_EQ(BytesPerColumn.load(), 0u);
    EXPECT_EQ(ValueTexts(form), kUnmeasured);
    return;
  }
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_EQ(form.lblBassLoudnessStartCheck->text(), c.loudnessCheck);
  EXPECT_NE(PlayChannel.load(), 0u);
  if (c.bytesPerColumn) {
    EXPECT_EQ(BytesPerColumn.load(), *c.bytesPerColumn);
  }
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  switch (c.values) {
    case Values::AsAnalyser:
      EXPECT_EQ(ValueTexts(form), AnalyserTexts(path));
      EXPECT_EQ(result.progressHighest, result.progressMaximum) << "the bar reaches its end";
      break;
    case Values::Literal: EXPECT_EQ(ValueTexts(form), c.literalValues); break;
    case Values::Unmeasured: EXPECT_EQ(ValueTexts(form), kUnmeasured); break;
    case Values::Silent:
      EXPECT_EQ(ValueTexts(form),
                QStringList({"-inf LU", "-inf LU", "-inf LU", "0.0 dB", "-inf dB", "-inf dB"}));
      break;
  }
  EXPECT_EQ(TextColour(form.lblLuPeak), c.peaksRed ? kRed : kAqua);
  EXPECT_EQ(TextColour(form.lblLuTruePeak), c.peaksRed ? kRed : kAqua);
  EXPECT_EQ(TextColour(form.lblLuIntegrated), kAqua);
}

const char* const kModule = "/usr/share/games/tecnoballz/musics/area1-game.mod";

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTable,
    testing::Values(
        // 12 s * 44100 * 4 bytes / 345 columns = 6135.6.
        LoadCase{"stereo", [](auto& d) { return Wav(d, "stereo.wav", SteppedTone(2, 12)); },
                 "Audio file : OK", "BASS Decode stream : OK", "BASS Loudness : OK",
                 Values::AsAnalyser, false, 6135},
        // 9 s * 44100 * 2 bytes / 345 = 2300.9.
        LoadCase{"mono", [](auto& d) { return Wav(d, "mono.wav", SteppedTone(1, 9)); },
                 "Audio file : OK", "BASS Decode stream : OK", "BASS Loudness : OK",
                 Values::AsAnalyser, false, 2300},
        // 2.5 s gives 1278 per column, less than 20 ms (0.02 * 44100 * 4 = 3528).
        LoadCase{"shorter_than_the_display",
                 [](auto& d) { return Wav(d, "short.wav", SteppedTone(2, 2.5)); },
                 "Audio file : OK", "BASS Decode stream : OK", "BASS Loudness : OK",
                 Values::AsAnalyser, false, 3528},
        // EBU Tech 3341's first case: a stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS.
        LoadCase{"reference_tone_at_minus_23",
                 [](auto& d) {
                   return Wav(d, "tone.wav",
                              {48000, 2, 48000 * 20,
                               fixtures::sine(1000, 48000, std::pow(10.0, -23.0 / 20.0))});
                 },
                 "Audio file : OK", "BASS Decode stream : OK", "BASS Loudness : OK",
                 Values::Literal, false, 11130,
                 QStringList{"-23.0 LU", "-23.0 LU", "-23.0 LU", "0.0 dB", "-23.0 dB", "-23.0 dB"}},
        // The same tone at 1.8 (+5.1 dBFS, its crest on a sample): 5.1 LUFS and red peaks.
        LoadCase{"float_above_full_scale",
                 [](auto& d) {
                   return Wav(d, "hot.wav", {48000, 2, 48000 * 5, fixtures::sine(1000, 48000, 1.8)},
                              fixtures::WavEncoding::Float32);
                 },
                 "Audio file : OK", "BASS Decode stream : OK", "BASS Loudness : OK",
                 Values::Literal, true, 3840,
                 QStringList{"5.1 LU", "5.1 LU", "5.1 LU", "0.0 dB", "5.1 dB", "5.1 dB"}},
        LoadCase{
            "silent",
            [](auto& d) {
              return Wav(d, "silent.wav", {48000, 2, 48000 * 4, [](auto, int) { return 0.0; }});
            },
            "Audio file : OK", "BASS Decode stream : OK", "BASS Loudness : OK", Values::Silent,
            false, 3840},
        LoadCase{"tracker_module", [](auto&) { return QString(kModule); }, "Audio file : OK",
                 "BASS Decode stream : Err ! (2)", "BASS Loudness : Err !", Values::Unmeasured,
                 false},
        LoadCase{"random_bytes",
                 [](auto& d) {
                   std::mt19937 random(11);
                   std::string bytes(32 * 1024, '\0');
                   for (auto& b : bytes) b = static_cast<char>(random());
                   std::ofstream(d / "noise.wav", std::ios::binary) << bytes;
                   return QString::fromStdString((d / "noise.wav").string());
                 },
                 "Audio file : OK", "BASS Decode stream : Err ! (2)", "", Values::Unmeasured,
                 false},
        LoadCase{"cancelled_without_default_file", [](auto&) { return QString(); },
                 "Audio file not found !", "BASS Decode stream : Err ! (1)", "", Values::Unmeasured,
                 false}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(Load, CancellingLoadsTheBundledDefaultFile) {
  auto created = CreateForm();
  ASSERT_TRUE(QFileInfo::exists(AppFolder + "Quillamore.wav")) << AppFolder.toStdString();
  Load(*created.form, QString());
  EXPECT_EQ(created.form->lblFileNameCheck->text(), "Audio file : OK");
  EXPECT_EQ(ValueTexts(*created.form), AnalyserTexts(AppFolder + "Quillamore.wav"));
}

TEST(Load, ADecimalCommaLocaleShowsCommas) {
  fixtures::TempDir dir;
  auto created = CreateForm();
  const QString path = Wav(dir, "a.wav", SteppedTone(2, 5));
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Load(*created.form, path);
  QLocale::setDefault(QLocale::c());
  QStringList expected = AnalyserTexts(path);
  for (QString& text : expected) text.replace(u'.', u',');
  EXPECT_EQ(ValueTexts(*created.form), expected);
}

// The earlier file must not go on playing, and looping, with no way to stop it.
TEST(Load, ASecondLoadReplacesTheFirstPlayChannel) {
  fixtures::TempDir dir;
  auto created = CreateForm();
  created.form->cbPlayFile->setChecked(true);
  Load(*created.form, Wav(dir, "first.wav", SteppedTone(2, 8)));
  const DWORD first = PlayChannel;
  ASSERT_NE(first, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_PLAYING);
  Load(*created.form, Wav(dir, "second.wav", SteppedTone(1, 4)));
  EXPECT_NE(PlayChannel.load(), first);
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(BASS_ChannelGetLength(first, BASS_POS_BYTE), QWORD(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A load whose play channel fails leaves the earlier file's channel as it was.
TEST(Load, AFailedLoadKeepsTheEarlierPlayChannel) {
  fixtures::TempDir dir;
  auto created = CreateForm();
  Load(*created.form, Wav(dir, "first.wav", SteppedTone(2, 3)));
  const DWORD first = PlayChannel;
  const DWORD perColumn = BytesPerColumn;
  const QStringList values = ValueTexts(*created.form);
  const auto result = Load(*created.form, QString::fromStdString((dir / "missing.wav").string()));
  ASSERT_EQ(result.boxes.size(), 1u);
  EXPECT_EQ(PlayChannel.load(), first);
  EXPECT_NE(BASS_ChannelGetLength(first, BASS_POS_BYTE), QWORD(-1));
  EXPECT_EQ(BytesPerColumn.load(), perColumn);
  EXPECT_EQ(ValueTexts(*created.form), values);
}

// A file with a damaged frame is measured whole and says so in one more status line, under
// the loudness check; the next whole file takes the line away.
TEST(Load, DamagedAudioShowsALineUnderTheLoudnessCheck) {
  fixtures::TempDir dir;
  const auto source = dir / "source.wav";
  fixtures::writeWav(source, {48000, 2, 6 * 48000, fixtures::music(48000)});
  const auto damaged = dir / "damaged.flac";
  fixtures::encode(source, damaged, "-c:a flac");
  fixtures::zeroFlacFrameSync(damaged, 0.5);
  auto created = CreateForm();
  TForm1& form = *created.form;
  EXPECT_FALSE(form.lblDamagedAudio->isVisibleTo(&form));

  Load(form, QString::fromStdString(damaged.string()));
  EXPECT_EQ(form.lblBassLoudnessStartCheck->text(), "BASS Loudness : OK");
  EXPECT_TRUE(form.lblDamagedAudio->isVisibleTo(&form));
  const QString line = form.lblDamagedAudio->text();
  EXPECT_TRUE(line.startsWith("Damaged audio : 1 frame (")) << line.toStdString();
  EXPECT_TRUE(line.endsWith(" s) skipped")) << line.toStdString();
  EXPECT_EQ(form.lblDamagedAudio->pos(), QPoint(32, 130));
  EXPECT_LE(form.lblDamagedAudio->geometry().bottom(), form.ProgressBar1->geometry().top());

  Load(form, QString::fromStdString(source.string()));
  EXPECT_FALSE(form.lblDamagedAudio->isVisibleTo(&form));
}

}  // namespace
