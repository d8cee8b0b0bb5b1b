// Tracker modules: refused by streams, opened by the music path at the output rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/BASS.h"

namespace {

const char* const kModule = "/usr/share/games/tecnoballz/musics/area1-game.mod";

TEST(Modules, StreamsRefuseThemAndTheMusicPathDecodesThemAtTheOutputRate) {
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, kModule, 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT),
            0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);

  for (const DWORD flags : {BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, BASS_STREAM_DECODE}) {
    const HMUSIC music = BASS_MusicLoad(FALSE, kModule, 0, 0, flags, BASS_MUSIC_OUTPUT_RATE);
    ASSERT_NE(music, 0u) << BASS_ErrorGetCode();
    const DWORD bytesPerFrame = (flags & BASS_SAMPLE_FLOAT) ? 8 : 4;
    // One second at the output rate, in this channel's own sample format.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(music, 1.0), 48000u * bytesPerFrame);
    const QWORD length = BASS_ChannelGetLength(music, BASS_POS_BYTE);
    EXPECT_GT(length, 5u * 48000 * bytesPerFrame);
    // The module's kind for a report's format line; rendered, it has no stored resolution.
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(music, &info));
    EXPECT_NE(std::string(info.codec).find("MOD"), std::string::npos) << info.codec;
    EXPECT_EQ(info.sourceBits, 0u);
    std::vector<char> buffer(80004);
    QWORD delivered = 0;
    DWORD loudest = 0;
    for (DWORD got; (got = BASS_ChannelGetData(music, buffer.data(), 80004)) != DWORD(-1);) {
      delivered += got;
      if (flags & BASS_SAMPLE_FLOAT) {
        for (DWORD i = 0; i < got / 4; ++i) {
          const float v = reinterpret_cast<const float*>(buffer.data())[i];
          loudest = std::max(loudest, static_cast<DWORD>(std::fabs(v) * 32768));
        }
      }
    }
    EXPECT_EQ(delivered, length);
    if (flags & BASS_SAMPLE_FLOAT) {
      EXPECT_GT(loudest, 1000u) << "the module should not be silent";
    }
    EXPECT_TRUE(BASS_StreamFree(music));
  }
}

TEST(Modules, PositionsMoveAndLevelsRead) {
  const HMUSIC music = BASS_MusicLoad(FALSE, kModule, 0, 0, BASS_STREAM_DECODE, 44100);
  ASSERT_NE(music, 0u);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(music, 0.02), 882u * 4);
  ASSERT_TRUE(BASS_ChannelSetPosition(music, 44100 * 4 * 2, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(music, BASS_POS_BYTE), 44100u * 4 * 2);
  const DWORD level = BASS_ChannelGetLevel(music);
  EXPECT_NE(level, DWORD(-1));
  EXPECT_EQ(BASS_ChannelGetPosition(music, BASS_POS_BYTE), (44100u * 2 + 882) * 4);
  BASS_StreamFree(music);
}

}  // namespace
