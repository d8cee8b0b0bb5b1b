// Seeking in a file whose container keeps no index of its own (MP3): the count's checkpoints
// serve as the index, so a seek far into the file reads a little of it, not every packet from
// the start, and lands where reading straight through puts those samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "StreamFixtures.h"
#include "audio/BASS.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Bytes this process has read through read() and pread() so far (/proc/self/io's rchar).
std::int64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

std::vector<float> readFrames(DWORD channel, std::size_t frames) {
  std::vector<float> samples(frames * kChannels);
  const DWORD bytes = static_cast<DWORD>(samples.size() * sizeof(float));
  const DWORD got = BASS_ChannelGetData(channel, samples.data(), bytes);
  samples.resize(got == static_cast<DWORD>(-1) ? 0 : got / sizeof(float));
  return samples;
}

class SeekIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("vellacor-seek-index-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    fixtures::Signal signal;
    signal.sampleRate = kRate;
    signal.channels = kChannels;
    signal.frames = std::int64_t{kRate} * 180;
    signal.sample = fixtures::music(kRate);
    const fs::path wav = folder_ / "three-minutes.wav";
    fixtures::writeWav(wav, signal);
    fixtures::encode(wav, mp3(), "-c:a libmp3lame -b:a 128k");
    fs::remove(wav);
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }
  static fs::path mp3() { return folder_ / "three-minutes.mp3"; }

  static fs::path folder_;
};

fs::path SeekIndex::folder_;

TEST_F(SeekIndex, ASeekFarIntoAnMp3ReadsLittleOfItAndLandsOnTheSameSamples) {
  ASSERT_GE(bytesReadSoFar(), 0) << "no /proc/self/io";
  const std::int64_t fileBytes = static_cast<std::int64_t>(fs::file_size(mp3()));
  const std::int64_t target = std::int64_t{kRate} * 150 + 1234;  // frames
  constexpr std::size_t kCompared = 4096;                        // frames

  const HSTREAM straight = fixtures::openStream(mp3());
  ASSERT_NE(straight, 0u);
  std::vector<float> skipped = readFrames(straight, static_cast<std::size_t>(target));
  ASSERT_EQ(skipped.size(), static_cast<std::size_t>(target) * kChannels);
  const std::vector<float> expected = readFrames(straight, kCompared);
  EXPECT_TRUE(BASS_StreamFree(straight));

  // A file of its own opened afresh: the open counts its packets (reading it whole once);
  // only what the seek then reads is weighed.
  const HSTREAM sought = fixtures::openStream(mp3());
  ASSERT_NE(sought, 0u);
  const std::int64_t beforeSeek = bytesReadSoFar();
  const QWORD position = static_cast<QWORD>(target) * kChannels * sizeof(float);
  ASSERT_TRUE(BASS_ChannelSetPosition(sought, position, BASS_POS_BYTE));
  const std::vector<float> got = readFrames(sought, kCompared);
  const std::int64_t seekBytes = bytesReadSoFar() - beforeSeek;
  EXPECT_TRUE(BASS_StreamFree(sought));

  // From the checkpoint before the target (at most a second, some 16 KB at 128 kbit/s) on,
  // with the container's buffer: far less than the 2.4 MB before the target.
  EXPECT_LT(seekBytes, fileBytes / 20) << "of " << fileBytes << " bytes";
  ASSERT_EQ(got.size(), expected.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])));
  }
  EXPECT_EQ(worst, 0.0) << "the samples after the seek differ from reading straight through";
}

}  // namespace
