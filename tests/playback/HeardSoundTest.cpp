// Reading a recording frame by frame: silence between frames that follow each other (a
// starved device on a busy machine) is a gap, not a fault; a skipped or repeated frame shows
// in the frame numbers. Recordings built here by hand from the numbered signal.
#include <gtest/gtest.h>

#include "PlaybackFixtures.h"

using namespace playback_test;

namespace {

// The stereo float frames a device plays for these file frames, -1 playing silence.
std::vector<float> played(const std::vector<std::int64_t>& frames) {
  const fixtures::Signal signal = numberedSignal(48000, 100000);
  std::vector<float> stereo;
  for (const std::int64_t frame : frames) {
    for (int channel = 0; channel < 2; ++channel) {
      stereo.push_back(frame < 0 ? 0.0f : static_cast<float>(signal.sample(frame, channel)));
    }
  }
  return stereo;
}

TEST(HeardSound, FrameNumbersComeBackFromTheRecording) {
  const std::vector<std::int64_t> frames{0, 1, 19999, 20000, 20001, 99999, -1};
  EXPECT_EQ(heardFrameNumbers(played(frames)),
            (std::vector<std::int64_t>{0, 1, 19999, 20000, 20001, 99999, kSilentFrame}));
}

TEST(HeardSound, SilenceBetweenFramesIsAGapAndTheFramesStayInOrder) {
  const HeardSound heard = heardSound(heardFrameNumbers(played({-1, -1, 5, 6, -1, -1, 7, 8, -1})));
  EXPECT_EQ(heard.frames, (std::vector<std::int64_t>{5, 6, 7, 8}));
  EXPECT_EQ(heard.gapsBefore, (std::vector<std::size_t>{2}));
  EXPECT_TRUE(heard.gapBefore(2));
  EXPECT_FALSE(heard.gapBefore(0)) << "silence before the first frame is no gap";
}

TEST(HeardSound, ASkippedOrRepeatedFrameShowsWithoutAnyGap) {
  const HeardSound skipped = heardSound(heardFrameNumbers(played({5, 6, 8, 9})));
  EXPECT_EQ(skipped.frames, (std::vector<std::int64_t>{5, 6, 8, 9}));
  EXPECT_TRUE(skipped.gapsBefore.empty());
  const HeardSound repeated = heardSound(heardFrameNumbers(played({5, 6, 6, 7})));
  EXPECT_EQ(repeated.frames, (std::vector<std::int64_t>{5, 6, 6, 7}));
  EXPECT_TRUE(repeated.gapsBefore.empty());
}

TEST(HeardSound, AFrameThatIsNotExactlyTheFileFrameItNamesIsAltered) {
  const std::vector<float> file = played({0, 1, 2, 3});
  std::vector<float> recording = played({-1, 2, 3, -1, 0});
  EXPECT_EQ(firstAlteredFrame(recording, file), 5u) << "silence and file frames are not";
  recording[2 * 2 + 1] *= 1.0001f;  // still heard as frame 3, a hair louder on the right
  EXPECT_EQ(heardFrameNumbers(recording)[2], 3);
  EXPECT_EQ(firstAlteredFrame(recording, file), 2u);
  EXPECT_EQ(firstAlteredFrame(played({4}), file), 0u) << "a frame the file does not have";
}

}  // namespace
