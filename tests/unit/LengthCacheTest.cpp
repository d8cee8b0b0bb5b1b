// A file's length is counted once: later opens of the same, unchanged file reuse the count,
// and a file written again (another size, or only another modification time) is counted
// afresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "AudioFixtures.h"
#include "audio/BASS.h"
#include "audio/engine/decode/LengthCache.h"

namespace {

QWORD lengthOf(const std::filesystem::path& path) {
  const HSTREAM channel =
      BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  EXPECT_NE(channel, 0u) << BASS_ErrorGetCode();
  const QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  BASS_StreamFree(channel);
  return length;
}

void writeTone(const std::filesystem::path& path, double seconds) {
  fixtures::writeWav(path, {48000, 2, static_cast<std::int64_t>(seconds * 48000),
                            fixtures::sine(440.0, 48000, 0.5)});
}

constexpr QWORD kBytesPerSecond = 48000 * 2 * 4;  // float stereo

TEST(LengthCache, TheSameFileIsCountedOnceAndAChangedOneAgain) {
  fixtures::TempDir dir;
  const auto path = dir / "tone.flac";
  writeTone(dir / "tone.wav", 2.0);
  fixtures::encode(dir / "tone.wav", path, "-c:a flac");

  const std::uint64_t hitsBefore = engine::LengthCache::hits();
  EXPECT_EQ(lengthOf(path), 2 * kBytesPerSecond);
  EXPECT_EQ(lengthOf(path), 2 * kBytesPerSecond);
  EXPECT_EQ(lengthOf(path), 2 * kBytesPerSecond);
  EXPECT_EQ(engine::LengthCache::hits(), hitsBefore + 2) << "the second and third open";

  // Written again, longer: another size.
  writeTone(dir / "tone.wav", 3.0);
  fixtures::encode(dir / "tone.wav", path, "-c:a flac");
  EXPECT_EQ(lengthOf(path), 3 * kBytesPerSecond);

  // The same size, another modification time: counted again, not taken from the cache.
  const std::uint64_t hitsAfterRewrite = engine::LengthCache::hits();
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(lengthOf(path), 3 * kBytesPerSecond);
  EXPECT_EQ(engine::LengthCache::hits(), hitsAfterRewrite);
}

}  // namespace
