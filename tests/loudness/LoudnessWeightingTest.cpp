// Channel weighting (ITU-R BS.1770-4) taken from the file's layout: mono counts once, the
// LFE is left out, surrounds weigh +1.5 dB; the same count with another layout weighs
// differently. A -23 dBFS 1 kHz sine in one channel alone reads -26.0 LUFS at weight 1.
#include <gtest/gtest.h>

#include <limits>

#include "LoudnessTestFiles.h"

using namespace loudness_test;

namespace {

struct WeightingCase {
  std::string name;
  int channels;
  std::string layout;  // ffmpeg layout written into the file; empty: none (plain PCM WAV)
  int activeChannel;   // the only channel with signal
  double expectedLufs;
};

std::ostream& operator<<(std::ostream& out, const WeightingCase& c) { return out << c.name; }

constexpr double kSilent = -std::numeric_limits<double>::infinity();

class ChannelWeighting : public testing::TestWithParam<WeightingCase> {};

TEST_P(ChannelWeighting, IntegratedLoudness) {
  const WeightingCase& c = GetParam();
  fixtures::TempDir dir;
  const auto plain = dir / "plain.wav";
  const auto sine = sineAt(-23);
  fixtures::writeWav(plain, {48000, c.channels, 5 * 48000, [&](std::int64_t f, int ch) {
                               return ch == c.activeChannel ? sine(f, ch) : 0.0;
                             }});
  auto path = plain;
  if (!c.layout.empty()) {
    path = dir / "layout.wav";
    fixtures::encode(plain, path, "-af channelmap=channel_layout=" + c.layout + " -c:a pcm_s16le");
  }
  const HSTREAM channel = fixtures::openStream(path);
  ASSERT_NE(channel, 0u) << BASS_ErrorGetCode();
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  readToEnd(channel);
  const float lufs = levelOf(meter, BASS_LOUDNESS_GET_INTEGRATED);
  if (std::isinf(c.expectedLufs)) {
    EXPECT_EQ(lufs, c.expectedLufs);
  } else {
    EXPECT_NEAR(lufs, c.expectedLufs, 0.05);
  }
  BASS_StreamFree(channel);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChannelWeighting,
    testing::Values(WeightingCase{"MonoCountsOnce", 1, "", 0, -26.0},
                    WeightingCase{"StereoLeft", 2, "", 0, -26.0},
                    WeightingCase{"FiveOneLfeLeftOut", 6, "5.1", 3, kSilent},
                    WeightingCase{"FiveOneSurroundPlusOneAndAHalf", 6, "5.1", 4, -24.5},
                    WeightingCase{"SixZeroBackCentreCounts", 6, "6.0", 3, -26.0},
                    WeightingCase{"SixChannelsWithoutLayoutAsFiveOne", 6, "", 3, kSilent},
                    WeightingCase{"FiveChannelsWithoutLayoutCentre", 5, "", 2, -26.0},
                    WeightingCase{"FiveChannelsWithoutLayoutSurround", 5, "", 3, -24.5},
                    WeightingCase{"QuadWithoutLayoutSurround", 4, "", 2, -24.5}),
    [](const testing::TestParamInfo<WeightingCase>& param) { return param.param.name; });

}  // namespace
