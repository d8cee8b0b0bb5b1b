// Playback through the window, recorded sample by sample with SDL's disk driver: the play
// box, a press on the display, and the loop at the end back to the last press (or to 0).
// Every frame of the test files carries its own number, so the recording shows exactly
// which frame was heard when.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "LoadThroughDialog.h"
#include "PlaybackFixtures.h"

namespace {

constexpr int kRate = 48000;
constexpr DWORD kFrameBytes = 4;                          // 16-bit stereo
constexpr DWORD kColumnBytes = kRate / 50 * kFrameBytes;  // 20 ms, the least per column

// What the recording holds: the file frames heard in order, silence set aside. A gap of
// silence between two frames that follow each other is the machine's (the feeding thread
// starved under load), not the player's; a skipped, repeated or misplaced frame is the
// player's.
playback_test::HeardSound Heard(const std::filesystem::path& recording) {
  return playback_test::heardSound(
      playback_test::heardFrameNumbers(playback_test::readRecording(recording)));
}

// Checks that the frames heard are the file played from `from`, continuing from loopTo at
// each end of the file (frames frames long), without a missing or repeated frame. Returns
// the number of ends passed.
int ExpectPlayedFrom(const std::vector<std::int64_t>& stretch, std::int64_t from,
                     std::int64_t loopTo, std::int64_t frames) {
  std::int64_t expected = from;
  int ends = 0;
  for (std::size_t k = 0; k < stretch.size(); ++k) {
    if (stretch[k] != expected) {
      ADD_FAILURE() << "heard frame " << k << " is file frame " << stretch[k] << ", expected "
                    << expected;
      return ends;
    }
    if (++expected == frames) {
      expected = loopTo;
      ++ends;
    }
  }
  return ends;
}

void Press(TForm1& form, Qt::MouseButton button, int x) {
  const QPointF at(x, 50);
  QMouseEvent press(QEvent::MouseButtonPress, at, form.PB->mapToGlobal(at), button, button,
                    Qt::NoModifier);
  QApplication::sendEvent(form.PB, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, form.PB->mapToGlobal(at), button,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form.PB, &release);
}

QWORD Position() { return BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE); }

// Waits until the heard position has gone back `times` times by more than a column (the
// end looped). The recording may hold one end fewer: the last block heard can still be on
// its way to the disk when the device closes.
bool WaitForLoops(int times) {
  QWORD last = Position();
  int seen = 0;
  return playback_test::waitUntil([&] {
    const QWORD now = Position();
    if (now + kColumnBytes < last) ++seen;
    last = now;
    return seen >= times;
  });
}

class PlaybackControl : public testing::Test {
 protected:
  void SetUp() override {
    playback_test::useDiskDriver(recording_);
    // About four times real time rather than flat out: the recording stays a few MB while
    // the window loads (slowly, under ThreadSanitizer) and the ends still come quickly. At
    // ten times (2 ms) the window's load under AddressSanitizer kept the feeding thread from
    // its turn for longer than the play buffer lasts, about one run in sixteen, and the
    // recording showed a gap no sound card would have heard.
    setenv("SDL_DISKAUDIODELAY", "5", 1);  // ms after each 1024-frame block of 21.3 ms
    created_ = CreateForm();
    ASSERT_TRUE(created_.boxes.empty()) << created_.boxes.front().text.toStdString();
  }

  void TearDown() override {
    created_.form.reset();  // frees the engine: the recording is complete
    unsetenv("SDL_DISKAUDIOFILE");
    playback_test::useAudioDriver("dummy");
  }

  QString WriteFile(const std::string& name, std::int64_t frames) {
    const auto path = dir_ / name;
    fixtures::writeWav(path, playback_test::numberedSignal(kRate, frames));
    return QString::fromStdString(path.string());
  }

  void Load(const QString& path) {
    BoxCatcher catcher;
    LoadThroughDialog(form(), path);
    ASSERT_TRUE(catcher.boxes.empty()) << catcher.boxes.front().text.toStdString();
    ASSERT_EQ(form().lblFileName->text(), path);
  }

  // Ends playback and the engine, and returns the sound recorded.
  playback_test::HeardSound Recorded() {
    created_.form.reset();
    return Heard(recording_);
  }

  TForm1& form() { return *created_.form; }

  fixtures::TempDir dir_;
  std::filesystem::path recording_ = dir_ / "recording.raw";
  CreatedForm created_;
};

TEST_F(PlaybackControl, TickingPlaysUntickingStopsAndTickingAgainPlaysOn) {
  constexpr std::int64_t kFrames = kRate;
  Load(WriteFile("second.wav", kFrames));
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_STOPPED) << "the box was not ticked";

  form().cbPlayFile->click();
  ASSERT_TRUE(form().cbPlayFile->isChecked());
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(playback_test::waitUntil([] { return Position() >= kRate / 4 * kFrameBytes; }));

  form().cbPlayFile->click();
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_STOPPED);
  const QWORD stoppedAt = Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Position(), stoppedAt);

  form().cbPlayFile->click();
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(playback_test::waitUntil([&] { return Position() != stoppedAt; }));
  form().cbPlayFile->click();

  // Sound, silence while unticked, sound: the file's frames in order, with a gap where the
  // box was unticked (other gaps are a busy machine's).
  const auto heard = Recorded();
  ExpectPlayedFrom(heard.frames, 0, 0, kFrames);
  const auto resumeAt = static_cast<std::int64_t>(stoppedAt / kFrameBytes);
  ASSERT_LT(resumeAt, static_cast<std::int64_t>(heard.frames.size())) << "nothing after the tick";
  EXPECT_EQ(heard.frames[static_cast<std::size_t>(resumeAt)], resumeAt);
  EXPECT_TRUE(heard.gapBefore(static_cast<std::size_t>(resumeAt))) << "no silence while unticked";
}

TEST_F(PlaybackControl, APressWithAnyButtonMovesThePositionToItsColumn) {
  // Before any load: there is no column size and no channel, so 0 is stored.
  LoopStart = 12345;
  Press(form(), Qt::LeftButton, 30);
  EXPECT_EQ(LoopStart.load(), 0u);

  Load(WriteFile("second.wav", kRate));
  ASSERT_EQ(BytesPerColumn.load(), kColumnBytes);
  int column = 10;
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    column += 7;
    Press(form(), button, column);
    EXPECT_EQ(LoopStart.load(), column * kColumnBytes);
    EXPECT_EQ(Position(), column * kColumnBytes);
    EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_STOPPED) << "a press does not play";
  }
}

// Long multichannel files pass 4 GiB of play data (7.1 at 96 kHz in under an hour): the
// press and the end sync keep the loop start in 64 bits.
TEST_F(PlaybackControl, LoopStartsPastFourGibibytesDoNotWrap) {
  BytesPerColumn = 0x01000000;  // 16 MiB per column
  Press(form(), Qt::LeftButton, 300);
  EXPECT_EQ(LoopStart.load(), 300ull * 0x01000000);

  Load(WriteFile("second.wav", kRate));
  // 4 GiB + 400 bytes lies past this file's end; cut to 32 bits it would be byte 400.
  StoreLoopStart((1ull << 32) + 400);
  EndOfPlaySync(0, PlayChannel, 0, nullptr);
  EXPECT_EQ(Position(), 0u);
}

TEST_F(PlaybackControl, TheEndContinuesFromTheLastPressWithoutAGap) {
  constexpr std::int64_t kFrames = kRate / 4;  // 12.5 columns
  constexpr int kColumn = 5;
  constexpr std::int64_t kPressedFrame = kColumn * kColumnBytes / kFrameBytes;
  Load(WriteFile("quarter.wav", kFrames));
  Press(form(), Qt::LeftButton, kColumn);
  form().cbPlayFile->click();
  ASSERT_TRUE(WaitForLoops(4));
  form().cbPlayFile->click();

  EXPECT_GE(ExpectPlayedFrom(Recorded().frames, kPressedFrame, kPressedFrame, kFrames), 3);
}

TEST_F(PlaybackControl, APressWhilePlayingJumpsAndTheEndReturnsThere) {
  constexpr std::int64_t kFrames = kRate / 4;
  constexpr int kColumn = 7;
  constexpr std::int64_t kPressedFrame = kColumn * kColumnBytes / kFrameBytes;
  form().cbPlayFile->setChecked(true);
  Load(WriteFile("quarter.wav", kFrames));  // plays at once
  ASSERT_TRUE(WaitForLoops(1));
  Press(form(), Qt::LeftButton, kColumn);
  ASSERT_TRUE(WaitForLoops(3));
  form().cbPlayFile->click();

  const std::vector<std::int64_t> heard = Recorded().frames;
  ASSERT_FALSE(heard.empty());
  // From 0, ends going back to 0, then one jump to the pressed frame at the press; from
  // then on every end goes back there.
  ASSERT_EQ(heard.front(), 0);
  int jumps = 0;
  int endsAfterJump = 0;
  for (std::size_t k = 1; k < heard.size(); ++k) {
    if (heard[k] == heard[k - 1] + 1) continue;
    const bool end = heard[k - 1] == kFrames - 1;
    if (end && heard[k] == (jumps == 0 ? 0 : kPressedFrame)) {
      endsAfterJump += jumps;
      continue;
    }
    ASSERT_EQ(heard[k], kPressedFrame) << "heard frame " << k << " after " << heard[k - 1];
    ++jumps;
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_GE(endsAfterJump, 1);
}

TEST_F(PlaybackControl, APressKeptFromALongerFileLoopsTheShorterOneFromZero) {
  Load(WriteFile("six-seconds.wav", 6 * kRate));
  ASSERT_EQ(BytesPerColumn.load(), kColumnBytes);
  Press(form(), Qt::LeftButton, 250);  // 5 s
  ASSERT_EQ(LoopStart.load(), 250 * kColumnBytes);

  constexpr std::int64_t kFrames = kRate / 4;
  form().cbPlayFile->setChecked(true);
  Load(WriteFile("quarter.wav", kFrames));
  EXPECT_EQ(LoopStart.load(), 250 * kColumnBytes) << "a load keeps the last press";
  ASSERT_TRUE(WaitForLoops(4));
  form().cbPlayFile->click();

  EXPECT_GE(ExpectPlayedFrom(Recorded().frames, 0, 0, kFrames), 3);
}

// A press on the column that starts exactly at the file's end leaves nothing to play from
// there: the end goes on from the start, rather than ending the playback.
TEST_F(PlaybackControl, APressAtTheVeryEndLoopsFromZero) {
  constexpr int kColumns = 12;
  constexpr std::int64_t kFrames = kColumns * kColumnBytes / kFrameBytes;
  Load(WriteFile("twelve-columns.wav", kFrames));
  Press(form(), Qt::LeftButton, kColumns);
  ASSERT_EQ(LoopStart.load(), BASS_ChannelGetLength(PlayChannel, BASS_POS_BYTE));
  form().cbPlayFile->click();
  ASSERT_TRUE(WaitForLoops(4));  // the first is the start: from the end to 0
  EXPECT_EQ(BASS_ChannelIsActive(PlayChannel), BASS_ACTIVE_PLAYING);
  form().cbPlayFile->click();

  EXPECT_GE(ExpectPlayedFrom(Recorded().frames, 0, 0, kFrames), 2);
}

}  // namespace
