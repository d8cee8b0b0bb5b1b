// Closing the window: the close steps run once, in order, whatever asks for them, and the
// engine is freed so that it can start again. A window that is playing, measuring and
// scanning when the close comes is left with nothing running: the sound stops, every channel
// and measurement it opened is released, the scan threads have ended, and the engine starts
// again as at first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "LongScan.h"
#include "PlaybackFixtures.h"
#include "ScopedEnvironment.h"
#include "audio/BASSloud.h"

namespace {

// Whether the engine is free: a start succeeds, or fails for another reason than "already".
bool engineWasFree() {
  const BOOL started = StartAudioLikeTheWindow();
  return started != 0 || BASS_ErrorGetCode() != BASS_ERROR_ALREADY;
}

// What the display shows, as the user sees it: PB painted now.
QImage Shown(TForm1& form) {
  return form.PB->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of the display that are not black: the waveform, the play line and its time.
int LitPixels(const QImage& shown) {
  int lit = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) lit += shown.pixelColor(x, y) != QColor(Qt::black);
  }
  return lit;
}

TEST(Close, RunsTheCloseStepsOnceBeforeOrAfterALoad) {
  // 0: before any load; otherwise as a load leaves it.
  for (DWORD loadedBytesPerColumn : {0u, 2048u}) {
    SCOPED_TRACE(loadedBytesPerColumn);
    CreatedForm created = CreateForm();
    ASSERT_TRUE(created.boxes.empty());
    created.form->show();
    BytesPerColumn = loadedBytesPerColumn;
    // A loaded file's waveform on the display: a column at half scale each way.
    LeftPeakColumns[100] = 16384;
    RightPeakColumns[100] = 16384;
    created.form->Timer1Timer();
    if (loadedBytesPerColumn != 0) {
      ASSERT_GT(LitPixels(Shown(*created.form)), 0) << "no waveform before the close";
    }

    EXPECT_TRUE(created.form->close());
    // The user sees the display black: the waveform is gone, at once and at the next tick.
    EXPECT_EQ(LitPixels(Shown(*created.form)), 0);
    created.form->Timer1Timer();
    EXPECT_EQ(LitPixels(Shown(*created.form)), 0);
    EXPECT_EQ(BytesPerColumn.load(), 0u);
    EXPECT_TRUE(ScanStopRequested.load());
    EXPECT_EQ(WaveBitmap, nullptr);
    EXPECT_FALSE(created.form->Timer1->isActive());
    EXPECT_TRUE(engineWasFree());  // ...and now it is started again, by us

    // A second close request and the window's destruction must not free our start.
    created.form->close();
    created.form.reset();
    EXPECT_FALSE(engineWasFree());
    BASS_Free();
  }
}

TEST(Close, DestroyingTheWindowWithoutACloseRequestStillFreesTheEngine) {
  CreatedForm created = CreateForm();
  created.form.reset();
  EXPECT_EQ(WaveBitmap, nullptr);
  EXPECT_TRUE(engineWasFree());
  BASS_Free();
}

TEST(Close, TicksAndPaintsAfterCloseDoNotTouchTheReleasedBitmap) {
  CreatedForm created = CreateForm();
  created.form->show();
  created.form->close();
  created.form->Timer1Timer();
  // Paints PB through PBPaint even when hidden: plain black, the bitmap left alone.
  EXPECT_EQ(LitPixels(Shown(*created.form)), 0);
  EXPECT_EQ(WaveBitmap, nullptr);
}

// The channels and the measurement a load opened, as seen while it ran.
struct LoadHandles {
  std::vector<DWORD> channels;  // measuring, playing and scanning, 0s left out
  DWORD loudness = 0;
  void addChannel(DWORD channel) {
    if (channel != 0 && std::find(channels.begin(), channels.end(), channel) == channels.end())
      channels.push_back(channel);
  }
  // The player state's channels as they are now.
  void addCurrent() {
    addChannel(DecodeChannel);
    addChannel(PlayChannel);
    addChannel(PeakDecoderChannel);
    if (LoudnessHandle != 0) loudness = LoudnessHandle;
  }
};

bool ChannelReleased(DWORD channel) {
  return BASS_ChannelGetLength(channel, BASS_POS_BYTE) == static_cast<QWORD>(-1) &&
         BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
}

bool MeasurementReleased(DWORD loudness) {
  float level = 0.0f;
  return BASS_Loudness_GetLevel(loudness, BASS_LOUDNESS_GET_INTEGRATED, &level) == FALSE &&
         BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
}

std::vector<std::int16_t> Columns() {
  std::vector<std::int16_t> columns;
  for (const auto& column : LeftPeakColumns) columns.push_back(column);
  for (const auto& column : RightPeakColumns) columns.push_back(column);
  return columns;
}

// A window whose playback SDL's disk driver records at the pace of a sound card, so the test
// hears when the sound stops; the environment is put back afterwards.
class CloseWhileBusy : public testing::Test {
 protected:
  void TearDown() override {
    created_.form.reset();  // before the scan threads' deferred deletes, as a test's own would
    // The scan threads delete themselves from the message loop once they have ended.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The window, shown, with "Play file after opening" ticked: what a load plays at once.
  TForm1& ShowWindowThatPlays() {
    created_ = CreateForm();
    EXPECT_TRUE(created_.boxes.empty()) << created_.boxes.front().text.toStdString();
    created_.form->show();
    created_.form->cbPlayFile->setChecked(true);
    return *created_.form;
  }

  // Bytes recorded so far.
  std::uintmax_t Recorded() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(recording_, error);
    return error ? 0 : size;
  }
  bool SoundRecorded() const {
    for (float sample : playback_test::readRecording(recording_))
      if (sample != 0.0f) return true;
    return false;
  }

  // What every close must leave: nothing sounding, the channels and the measurement of the
  // load released, no scan writing, the scan threads gone, and an engine that starts and
  // plays again, the old handles still released.
  void ExpectNothingLeftRunning(const LoadHandles& handles, const QString& file) {
    const std::uintmax_t recordedAtClose = Recorded();
    const std::vector<std::int16_t> columnsAtClose = Columns();
    ASSERT_FALSE(handles.channels.empty());
    for (DWORD channel : handles.channels) {
      EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_STOPPED) << "channel " << channel;
      EXPECT_TRUE(ChannelReleased(channel)) << "channel " << channel;
    }
    EXPECT_NE(handles.loudness, 0u);
    EXPECT_TRUE(MeasurementReleased(handles.loudness));
    EXPECT_TRUE(playback_test::waitUntil([] { return ThreadsNamed("TScanThread") == 0; }))
        << ThreadsNamed("TScanThread") << " scan threads still run";

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Recorded(), recordedAtClose) << "the output went on after the close";
    EXPECT_EQ(Columns(), columnsAtClose) << "a scan went on writing after the close";

    ASSERT_NE(StartAudioLikeTheWindow(), 0) << "error " << BASS_ErrorGetCode();
    const DWORD again = openStreamOrMusic(file, BASS_UNICODE, BASS_UNICODE);
    EXPECT_NE(again, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_EQ(std::count(handles.channels.begin(), handles.channels.end(), again), 0);
    EXPECT_TRUE(BASS_ChannelPlay(again, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(again), BASS_ACTIVE_PLAYING);
    for (DWORD channel : handles.channels) EXPECT_TRUE(ChannelReleased(channel));
    BASS_Free();
  }

  fixtures::TempDir dir_;
  const std::filesystem::path recording_ = dir_ / "heard.raw";
  const ScopedEnvironment driver_{"SDL_AUDIODRIVER", "disk"};
  const ScopedEnvironment output_{"SDL_DISKAUDIOFILE",
                                  QByteArray::fromStdString(recording_.string())};
  const ScopedEnvironment pace_{"SDL_DISKAUDIODELAY", std::nullopt};  // a sound card's pace
  CreatedForm created_;  // last: the window goes before the environment it was made in
};

TEST_F(CloseWhileBusy, AfterALoadItStopsTheSoundReleasesTheChannelsAndJoinsTheScan) {
  // Two seconds of a tone, loaded and playing; then a scan of ten minutes, started as a load
  // starts it, is still running when the close comes.
  const auto path = dir_ / "tone.wav";
  fixtures::writeWav(path, {48000, 2, 2 * 48000, fixtures::sine(440.0, 48000, 0.5)});
  const QString file = QString::fromStdString(path.string());
  TForm1& form = ShowWindowThatPlays();
  ASSERT_FALSE(HasFailure());
  LoadHandles handles;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form,
                   [&handles] { handles.addCurrent(); });
  form.LoadAudioFile(file);
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, &form, nullptr);
  handles.addCurrent();
  ASSERT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(playback_test::waitUntil([this] { return SoundRecorded(); })) << "nothing heard";
  const QPointer<TScanThread> scan = StartLongScan();
  ASSERT_FALSE(scan.isNull());
  handles.addCurrent();

  ASSERT_TRUE(playback_test::waitUntil([&] {
    form.Timer1Timer();
    return LitPixels(Shown(form)) > 0;
  })) << "no waveform before the close";
  EXPECT_TRUE(form.close());
  EXPECT_EQ(LitPixels(Shown(form)), 0) << "the waveform is still shown";
  // The scan was waited for, not only asked to stop: its thread has finished, long before
  // the end of its file.
  ASSERT_FALSE(scan.isNull());
  EXPECT_TRUE(scan->isFinished());
  EXPECT_EQ(LeftPeakColumns[ColumnCount - 1].load(), kUntouchedColumn);
  ExpectNothingLeftRunning(handles, file);
}

TEST_F(CloseWhileBusy, DuringALoadItWaitsForTheLoadThenLeavesNothingRunning) {
  // An hour, playing while it is measured and scanned; the window manager's close is queued as
  // the bar first moves, so the measurement's next turn of the message loop delivers it.
  const auto path = dir_ / "long.wav";
  fixtures::writeWav(path, {8000, 1, 3600 * 8000, fixtures::sine(440.0, 8000, 0.25)});
  const QString file = QString::fromStdString(path.string());
  TForm1& form = ShowWindowThatPlays();
  ASSERT_FALSE(HasFailure());
  LoadHandles handles;
  bool closeQueued = false;
  bool playingAtClose = false;
  int scansAtClose = 0;
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&](int value) {
    if (value == 0 || closeQueued) return;
    closeQueued = true;
    handles.addCurrent();
    playingAtClose = BASS_ChannelIsActive(PlayChannel) == BASS_ACTIVE_PLAYING;
    scansAtClose = ThreadsNamed("TScanThread");
    QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
  });

  form.LoadAudioFile(file);
  QObject::disconnect(form.ProgressBar1, &QProgressBar::valueChanged, &form, nullptr);
  ASSERT_TRUE(closeQueued) << "the bar never moved";
  EXPECT_TRUE(playingAtClose);
  EXPECT_GE(scansAtClose, 1) << "no scan running";
  ASSERT_EQ(handles.channels.size(), 3u) << "measuring, playing and scanning";
  for (int turn = 0; turn < 100 && form.isVisible(); ++turn) QApplication::processEvents();
  ASSERT_FALSE(form.isVisible());
  EXPECT_EQ(LitPixels(Shown(form)), 0) << "the waveform is still shown";
  ExpectNothingLeftRunning(handles, file);
}

}  // namespace
