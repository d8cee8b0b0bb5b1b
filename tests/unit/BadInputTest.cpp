// Files that are not what they claim: each fails with its own code, or opens with
// the audio that is really there. Never a crash (the sanitizer build runs these too).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "AudioFixtures.h"
#include "Ffmpeg.h"
#include "StreamFixtures.h"
#include "audio/BASS.h"
#include "text/Utf16.h"

namespace {

using fixtures::kDecodeFloat;
using fixtures::openStream;

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A 16-bit stereo 48 kHz WAV whose header fields can be made to lie.
std::string wavBytes(std::uint16_t channels, std::uint32_t rate, std::uint32_t claimedData,
                     std::uint32_t realFrames) {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * 2);
  std::string s = "RIFF" + le(36 + claimedData, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                  le(channels, 2) + le(rate, 4) + le(rate * blockAlign, 4) + le(blockAlign, 2) +
                  le(16, 2) + "data" + le(claimedData, 4);
  s += std::string(static_cast<size_t>(realFrames) * 4, '\x10');
  return s;
}

struct BadCase {
  std::string name;
  std::function<std::filesystem::path(const fixtures::TempDir&)> make;
  int expectedError;
};

std::ostream& operator<<(std::ostream& out, const BadCase& c) { return out << c.name; }

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, FailsWithItsCode) {
  fixtures::TempDir dir;
  const auto path = GetParam().make(dir);
  EXPECT_EQ(openStream(path), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), GetParam().expectedError);
  const std::u16string name = text::utf8ToUtf16(path.string());
  EXPECT_EQ(BASS_MusicLoad(FALSE, name.c_str(), 0, 0, kDecodeFloat, BASS_MUSIC_OUTPUT_RATE), 0u);
}

std::filesystem::path silentVideo(const fixtures::TempDir& dir) {
  const auto path = dir / "video.mp4";
  EXPECT_TRUE(fixtures::runFfmpeg(
      {"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=1", "-c:v", "mpeg4", path.string()}));
  return path;
}

std::filesystem::path image(const fixtures::TempDir& dir) {
  const auto path = dir / "picture.png";
  EXPECT_TRUE(fixtures::runFfmpeg(
      {"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", path.string()}));
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    testing::Values(BadCase{"missing", [](auto& d) { return d / "nothing-here.wav"; },
                            BASS_ERROR_FILEOPEN},
                    BadCase{"directory", [](auto& d) { return d.path(); }, BASS_ERROR_FILEOPEN},
                    BadCase{"empty",
                            [](auto& d) {
                              writeBytes(d / "empty.wav", "");
                              return d / "empty.wav";
                            },
                            BASS_ERROR_FORMAT},
                    BadCase{"random_bytes",
                            [](auto& d) {
                              std::mt19937 random(7);
                              std::string bytes(64 * 1024, '\0');
                              for (auto& b : bytes) b = static_cast<char>(random());
                              writeBytes(d / "noise.mp3", bytes);
                              return d / "noise.mp3";
                            },
                            BASS_ERROR_FORMAT},
                    BadCase{"text",
                            [](auto& d) {
                              writeBytes(d / "notes.txt", "Mix notes: bring the vocal up 1 dB.\n");
                              return d / "notes.txt";
                            },
                            BASS_ERROR_FORMAT},
                    BadCase{"image", image, BASS_ERROR_FORMAT},
                    BadCase{"video_without_audio", silentVideo, BASS_ERROR_NOSTREAM},
                    BadCase{"header_only",
                            [](auto& d) {
                              writeBytes(d / "cut.wav", wavBytes(2, 48000, 192000, 0));
                              return d / "cut.wav";
                            },
                            BASS_ERROR_FORMAT},
                    BadCase{"zero_channels",
                            [](auto& d) {
                              writeBytes(d / "zero.wav", wavBytes(0, 48000, 4000, 1000));
                              return d / "zero.wav";
                            },
                            BASS_ERROR_FORMAT},
                    BadCase{"zero_rate",
                            [](auto& d) {
                              writeBytes(d / "rate0.wav", wavBytes(2, 0, 4000, 1000));
                              return d / "rate0.wav";
                            },
                            BASS_ERROR_FORMAT},
                    BadCase{"absurd_rate",
                            [](auto& d) {
                              writeBytes(d / "rate.wav", wavBytes(2, 4000000000u, 4000, 1000));
                              return d / "rate.wav";
                            },
                            BASS_ERROR_FORMAT}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A header that claims more data than the file holds: the audio that is there plays,
// and the length says how much that is.
TEST(BadInputLength, TruncatedOrLyingHeadersGiveTheRealLength) {
  fixtures::TempDir dir;
  for (const std::uint32_t claimed : {192000u, 0xFFFFFFF0u}) {
    const auto path = dir / "short.wav";
    writeBytes(path, wavBytes(2, 48000, claimed, 4800));
    const HSTREAM stream = openStream(path);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), 4800u * 8);
    BASS_StreamFree(stream);
  }
}

TEST(BadInputLength, FlacCutShortOpensWithWhatRemains) {
  fixtures::TempDir dir;
  fixtures::Signal signal{44100, 2, 44100 * 4, fixtures::sine(440, 44100, 0.5)};
  fixtures::writeWav(dir / "full.wav", signal);
  fixtures::encode(dir / "full.wav", dir / "full.flac", "-c:a flac");
  const std::string bytes = readBytes(dir / "full.flac");
  writeBytes(dir / "cut.flac", bytes.substr(0, bytes.size() / 2));
  const HSTREAM stream = openStream(dir / "cut.flac");
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  EXPECT_GT(length, 44100u * 8);
  EXPECT_LT(length, 44100u * 8 * 3);
  std::vector<char> buffer(80004);
  QWORD delivered = 0;
  for (DWORD got; (got = BASS_ChannelGetData(stream, buffer.data(), 80004)) != DWORD(-1);) {
    delivered += got;
  }
  EXPECT_EQ(delivered, length);
  BASS_StreamFree(stream);
}

// Root reads everything, so the check runs as an unprivileged user in a child process.
TEST(BadInputPermissions, UnreadableFileFailsToOpen) {
  fixtures::TempDir dir;
  const auto path = dir / "locked.wav";
  writeBytes(path, wavBytes(2, 48000, 4000, 1000));
  ::chmod(path.c_str(), 0);
  ::chmod(dir.path().c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(100);
    const bool failed = openStream(path) == 0;
    ::_exit(failed ? BASS_ErrorGetCode() : 101);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), BASS_ERROR_FILEOPEN);
}

TEST(BadHandles, EveryCallFailsCleanlyOnZeroAndFreedHandles) {
  fixtures::TempDir dir;
  fixtures::Signal signal{48000, 2, 4800, fixtures::sine(440, 48000, 0.5)};
  fixtures::writeWav(dir / "a.wav", signal);
  const HSTREAM freed = openStream(dir / "a.wav");
  ASSERT_NE(freed, 0u);
  ASSERT_TRUE(BASS_StreamFree(freed));
  float buffer[64];
  for (const DWORD handle : {DWORD{0}, freed, DWORD{0xDEADBEEF}}) {
    EXPECT_FALSE(BASS_StreamFree(handle));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ChannelGetPosition(handle, BASS_POS_BYTE), QWORD(-1));
    EXPECT_FALSE(BASS_ChannelSetPosition(handle, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelIsActive(handle), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetLevel(handle), DWORD(-1));
    EXPECT_EQ(BASS_ChannelGetData(handle, buffer, sizeof buffer), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_LT(BASS_ChannelBytes2Seconds(handle, 100), 0.0);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(handle, 0.02), QWORD(-1));
    BASS_CHANNELINFO info{};
    EXPECT_FALSE(BASS_ChannelGetInfo(handle, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
}

}  // namespace

namespace {

TEST(ErrorCodes, EachThreadKeepsItsOwnAndSuccessClearsIt) {
  EXPECT_EQ(BASS_StreamFree(0), FALSE);
  ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  int otherThreadCode = -2;
  std::thread([&] { otherThreadCode = BASS_ErrorGetCode(); }).join();
  EXPECT_EQ(otherThreadCode, 0);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

  fixtures::TempDir dir;
  fixtures::writeWav(dir / "a.wav", {48000, 1, 480, fixtures::sine(440, 48000, 0.5)});
  const HSTREAM stream = openStream(dir / "a.wav");
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), 0);
  BASS_StreamFree(stream);
}

}  // namespace
