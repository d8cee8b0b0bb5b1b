// Many channels at high rates while playing: the memory a playing channel takes stays
// within a bound, whatever its rate times its channels. Measured as the heap in use.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "PlaybackFixtures.h"

using namespace playback_test;

namespace {

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A 16-bit PCM WAV of channels at rate holding frames frames of a quiet constant (257 of
// 32768 in every sample).
void writeManyChannelWav(const std::filesystem::path& path, int channels, int rate,
                         std::int64_t frames) {
  fixtures::writeWav(path,
                     {rate, channels, frames, [](std::int64_t, int) { return 257 / 32768.0; }});
}

class HighRatePlayback : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* driver = std::getenv("SDL_AUDIODRIVER")) earlierDriver_ = driver;
    useAudioDriver("nonexistent");  // the silent clock: no device needed
    BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr);
  }
  void TearDown() override {
    BASS_Free();
    if (earlierDriver_) {
      setenv("SDL_AUDIODRIVER", earlierDriver_->c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }

  std::optional<std::string> earlierDriver_;
  fixtures::TempDir dir_;
};

TEST_F(HighRatePlayback, MemoryDoesNotGrowWithRateTimesChannels) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators do not report through mallinfo2";
#endif
  struct Case {
    const char* name;
    int rate;
  };
  for (const Case& c : {Case{"1.536 MHz", 1536000}, Case{"384 kHz", 384000}}) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "many.wav";
    writeManyChannelWav(path, 64, c.rate, c.rate / 50);  // 20 ms

    // Playing: half a second ahead of 64 float channels would be 196 MB at 1.536 MHz and
    // 49 MB at 384 kHz.
    const std::size_t beforePlay = heapInUse();
    const HSTREAM stream = openStream(path, kPlayStream);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
    const std::size_t playGrowth = heapInUse() - beforePlay;
    EXPECT_LT(playGrowth, std::size_t{40} << 20) << playGrowth / 1024 << " KB";

    // A level read: 20 ms of 64 float channels at 1.536 MHz would be 7.5 MB of scratch.
    const HSTREAM decoder = openStream(path, kDecodeFloat);
    ASSERT_NE(decoder, 0u);
    const std::size_t beforeLevel = heapInUse();
    EXPECT_NE(BASS_ChannelGetLevel(decoder), DWORD(-1));
    const std::size_t levelGrowth = heapInUse() - beforeLevel;
    EXPECT_LT(levelGrowth, std::size_t{3} << 20) << levelGrowth / 1024 << " KB";

    BASS_StreamFree(decoder);
    BASS_StreamFree(stream);
  }
}

}  // namespace
