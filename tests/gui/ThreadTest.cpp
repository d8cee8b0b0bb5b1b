// Where the window's threads meet: a close or a new load while a scan runs, a load while
// the earlier file plays, presses while the engine runs the end sync. Built with
// ThreadSanitizer these run race-free; in every build they check the outcome.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <thread>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"
#include "LongScan.h"
#include "PlaybackFixtures.h"
#include "ScopedEnvironment.h"
#include "ui/ScanThread.h"

namespace {

constexpr int kRate = 48000;
constexpr std::int16_t kUntouched = kUntouchedColumn;

void Press(TForm1& form, int x) {
  const QPointF at(x, 50);
  QMouseEvent press(QEvent::MouseButtonPress, at, form.PB->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.PB, &press);
}

class Threads : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    for (auto& column : LeftPeakColumns) column = kUntouched;
    for (auto& column : RightPeakColumns) column = kUntouched;
  }
  void TearDown() override { created_.form.reset(); }

  QString WriteFile(const std::string& name, double seconds, double amplitude) {
    const auto path = dir_ / name;
    const auto frames = static_cast<std::int64_t>(seconds * kRate);
    fixtures::writeWav(path, {kRate, 2, frames, fixtures::sine(1000.0, kRate, amplitude)});
    return QString::fromStdString(path.string());
  }

  void Load(const QString& path) {
    BoxCatcher catcher;
    LoadThroughDialog(*created_.form, path);
    ASSERT_TRUE(catcher.boxes.empty()) << catcher.boxes.front().text.toStdString();
  }

  CreatedForm created_;
  fixtures::TempDir dir_;
};

TEST_F(Threads, CloseDuringAScanEndsItBeforeTheEngineGoes) {
  StartLongScan();
  EXPECT_TRUE(created_.form->close());
  // The scan had ten minutes to go: it stopped at its next pass, and released its decoder
  // before the engine was freed (the engine would otherwise still hold it).
  EXPECT_EQ(LeftPeakColumns[ColumnCount - 1].load(), kUntouched);
  std::vector<std::int16_t> atClose;
  for (const auto& column : LeftPeakColumns) atClose.push_back(column);
  TScanThread::WaitForAll();  // returns at once: close waited already
  for (std::size_t x = 0; x < ColumnCount; ++x) ASSERT_EQ(LeftPeakColumns[x].load(), atClose[x]);
}

// What a new load does first: the running scan ends at its next pass, with the close
// request left alone.
TEST_F(Threads, StoppingTheScansEndsTheRunningOneWithoutACloseRequest) {
  StartLongScan();
  TScanThread::StopAndWaitForAll();
  EXPECT_FALSE(ScanStopRequested.load());
  EXPECT_EQ(LeftPeakColumns[ColumnCount - 1].load(), kUntouched) << "it ran to the end";
  std::vector<std::int16_t> atStop;
  for (const auto& column : LeftPeakColumns) atStop.push_back(column);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (std::size_t x = 0; x < ColumnCount; ++x) ASSERT_EQ(LeftPeakColumns[x].load(), atStop[x]);
}

TEST_F(Threads, ALoadDuringAScanStopsItAndDrawsOnlyTheNewFile) {
  StartLongScan();  // a loud tone, every column near 29491
  // Two seconds of a quiet tone (level 8192): 100 columns of 20 ms.
  Load(WriteFile("quiet.wav", 2.0, 0.25));
  TScanThread::WaitForAll();
  EXPECT_EQ(LeftPeakColumns[0].load(), 0) << "cleared when the scan started";
  for (std::size_t x = 1; x < ColumnCount; ++x) {
    const int expected = x <= 100 ? 8192 : 0;
    ASSERT_NEAR(LeftPeakColumns[x].load(), expected, 2) << "column " << x;
    ASSERT_NEAR(RightPeakColumns[x].load(), expected, 2) << "column " << x;
  }
}

TEST_F(Threads, ALoadWhileTheEarlierFilePlaysReplacesIt) {
  created_.form->cbPlayFile->setChecked(true);
  Load(WriteFile("first.wav", 0.3, 0.5));
  const DWORD first = PlayChannel;
  ASSERT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(
      playback_test::waitUntil([&] { return BASS_ChannelGetPosition(first, BASS_POS_BYTE) > 0; }));

  Load(WriteFile("second.wav", 0.3, 0.5));
  EXPECT_NE(PlayChannel.load(), first);
  EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  TScanThread::WaitForAll();
}

TEST_F(Threads, PressesWhileTheEndSyncRunsKeepItLooping) {
  // The disk driver into nowhere mixes as fast as it can: the end comes round thousands of
  // times a second, while the presses store new loop starts.
  created_.form.reset();
  const ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
  const ScopedEnvironment recording("SDL_DISKAUDIOFILE", "/dev/null");
  const ScopedEnvironment pace("SDL_DISKAUDIODELAY", "0");
  created_ = CreateForm();
  created_.form->cbPlayFile->setChecked(true);
  Load(WriteFile("short.wav", 0.1, 0.5));  // 5 columns of 20 ms
  // Column 5 is the file's very end: a press there, even right after an end sync, must
  // loop on rather than end the channel.
  // Under ThreadSanitizer each press waits out a mixing thread slowed many times over, so
  // fewer presses keep the run within its time; every column is still pressed many times.
#if defined(__SANITIZE_THREAD__)
  constexpr int kPresses = 200;
#else
  constexpr int kPresses = 2000;
#endif
  for (int press = 0; press < kPresses; ++press) Press(*created_.form, press % 6);
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(LoopStart.load(), (kPresses - 1) % 6 * BytesPerColumn);
}

}  // namespace
