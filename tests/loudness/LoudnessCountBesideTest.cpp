// A channel opened with BASS_STREAM_COUNT_BESIDE: a long file's length is counted by a pool
// worker while BASS_Loudness_Measure reads its first part. Its levels, length and damage are
// those of a channel counted at open, in every format whose count may wait, whole or damaged;
// a stop during the count and a count that fails leave the channel as a channel counted at
// open would be.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoudnessTestFiles.h"
#include "SameLevels.h"
#include "audio/engine/Channel.h"
#include "audio/engine/loudness/LoudnessMeter.h"
#include "audio/engine/loudness/MeasureToEnd.h"
#include "audio/engine/loudness/SideBySideTap.h"
#include "pool/TaskPool.h"

using namespace loudness_test;

namespace {

constexpr int kRate = 44100;
constexpr DWORD kFourThreads = 4;
constexpr DWORD kCountBeside = fixtures::kDecodeFloat | BASS_STREAM_COUNT_BESIDE;

const DWORD kModes[] = {BASS_LOUDNESS_GET_INTEGRATED,
                        BASS_LOUDNESS_GET_RANGE,
                        BASS_LOUDNESS_GET_PEAK,
                        BASS_LOUDNESS_GET_TRUEPEAK,
                        kShortTerm,
                        kMomentary,
                        BASS_LOUDNESS_GET_MAX_MOMENTARY,
                        BASS_LOUDNESS_GET_MAX_SHORTTERM};

struct Measured {
  std::vector<float> values;  // kModes' order
  std::vector<float> momentary, shortTerm;
  QWORD length = 0;
  QWORD damagedFrames = 0;
  std::vector<QWORD> done;  // progress reports
  std::vector<QWORD> totals;
};

BOOL record(QWORD done, QWORD total, void* user) {
  auto& measured = *static_cast<Measured*>(user);
  measured.done.push_back(done);
  measured.totals.push_back(total);
  return TRUE;
}

Measured measure(const std::filesystem::path& path, DWORD flags) {
  Measured measured;
  const HSTREAM channel = fixtures::openStream(path, flags);
  EXPECT_NE(channel, 0u) << path;
  const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything, 0);
  EXPECT_TRUE(BASS_Loudness_Measure(handle, kFourThreads, &record, &measured))
      << "error " << BASS_ErrorGetCode();
  for (const DWORD mode : kModes) measured.values.push_back(levelOf(handle, mode));
  for (auto [windowMs, history] : {std::pair{BASS_LOUDNESS_MOMENTARY_MS, &measured.momentary},
                                   std::pair{BASS_LOUDNESS_SHORTTERM_MS, &measured.shortTerm}}) {
    history->resize(
        static_cast<std::size_t>(BASS_Loudness_GetHistory(handle, windowMs, nullptr, 0)));
    BASS_Loudness_GetHistory(handle, windowMs, history->data(),
                             static_cast<DWORD>(history->size()));
  }
  measured.length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  double seconds = 0;
  EXPECT_TRUE(BASS_ChannelGetDamage(channel, &measured.damagedFrames, &seconds));
  EXPECT_EQ(BASS_ChannelGetPosition(channel, BASS_POS_BYTE), measured.length);
  EXPECT_TRUE(BASS_StreamFree(channel));
  return measured;
}

class LoudnessCountBeside : public testing::Test {
 protected:
  std::filesystem::path writeMusic(const std::string& name, double seconds) {
    const auto path = dir_ / name;
    fixtures::writeWav(
        path, {kRate, 2, static_cast<std::int64_t>(seconds * kRate), fixtures::music(kRate)});
    return path;
  }
  // A copy of path under another name is another file to the length cache, so its count is
  // not kept from an earlier open.
  std::filesystem::path freshCopy(const std::filesystem::path& path) {
    const auto copy = dir_ / ("copy-" + std::to_string(++copies_) + path.extension().string());
    std::filesystem::copy_file(path, copy);
    return copy;
  }
  fixtures::TempDir dir_;
  int copies_ = 0;
};

// Two Ogg files one after the other: a chained file, whose timestamps start again at its
// second link.
void writeChained(const std::filesystem::path& first, const std::filesystem::path& second,
                  const std::filesystem::path& chained) {
  std::ofstream out(chained, std::ios::binary);
  for (const auto& link : {first, second}) {
    std::ifstream in(link, std::ios::binary);
    out << in.rdbuf();
  }
}

// Cut to its first half: the header still tells the whole length.
void truncateToHalf(const std::filesystem::path& path) {
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// Damage: a stretch of zeros over the packets in the first part, which the channel reads
// while the count runs.
void damageAt(const std::filesystem::path& path, double at) {
  const auto size = std::filesystem::file_size(path);
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fseek(file, static_cast<long>(static_cast<double>(size) * at), SEEK_SET);
  const std::vector<char> zeros(65536, 0);
  std::fwrite(zeros.data(), 1, zeros.size(), file);
  std::fclose(file);
}

TEST_F(LoudnessCountBeside, MeasuresAsACountAtOpenInEveryFormat) {
  struct Case {
    std::string file;
    std::string ffmpegArgs;  // empty: the WAV itself
    // Where zeros overwrite the file, as a share of its bytes; 0 leaves the file whole.
    double damagedAt;
    enum class Shape { AsEncoded, ChainedTwice, CutInHalf } shape = Shape::AsEncoded;
  };
  using Shape = Case::Shape;
  // Long enough for two parts, and for its header to ask the count to wait (30 s or more).
  const auto wav = writeMusic("music.wav", 40.0);
  const Case cases[] = {
      {"music.wav", "", 0},
      {"music.flac", "-c:a flac", 0},
      {"music.mp3", "-c:a libmp3lame -b:a 192k", 0},
      {"music.ogg", "-c:a libvorbis -q:a 5", 0},
      {"music.opus", "-c:a libopus -b:a 128k", 0},
      {"damaged.flac", "-c:a flac", 0.1},
      {"damaged.mp3", "-c:a libmp3lame -b:a 192k", 0.1},
      {"chained.ogg", "-c:a libvorbis -q:a 5", 0, Shape::ChainedTwice},
      {"chained.opus", "-c:a libopus -b:a 96k", 0, Shape::ChainedTwice},
      {"cut.flac", "-c:a flac", 0, Shape::CutInHalf},
      {"cut.mp3", "-c:a libmp3lame -b:a 192k", 0, Shape::CutInHalf},
  };
  int countedBeside = 0;  // cases whose first report came while the count ran
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir_ / c.file;
    if (c.shape == Shape::ChainedTwice) {
      const auto first = dir_ / ("first-" + c.file);
      const auto second = dir_ / ("second-" + c.file);
      fixtures::encode(wav, first, c.ffmpegArgs);
      fixtures::encode(wav, second, "-af volume=0.5 " + c.ffmpegArgs);
      writeChained(first, second, path);
    } else if (!c.ffmpegArgs.empty()) {
      fixtures::encode(wav, path, c.ffmpegArgs);
    }
    if (c.shape == Shape::CutInHalf) truncateToHalf(path);
    if (c.damagedAt > 0) damageAt(path, c.damagedAt);
    const Measured beside = measure(freshCopy(path), kCountBeside);
    const Measured atOpen = measure(path, fixtures::kDecodeFloat);
    EXPECT_EQ(beside.length, atOpen.length);
    EXPECT_EQ(beside.damagedFrames, atOpen.damagedFrames);
    ASSERT_EQ(beside.values.size(), atOpen.values.size());
    for (std::size_t i = 0; i < beside.values.size(); ++i) {
      EXPECT_TRUE(agree(beside.values[i], atOpen.values[i], 1e-5))
          << "mode 0x" << std::hex << kModes[i] << std::dec << ": " << beside.values[i]
          << " counted beside, " << atOpen.values[i] << " at open";
    }
    expectSameHistories(beside.momentary, beside.shortTerm, atOpen.momentary, atOpen.shortTerm,
                        1e-5);
    // Progress never goes back; its total is 0 until the length is counted, then the length.
    ASSERT_FALSE(beside.done.empty());
    EXPECT_TRUE(std::is_sorted(beside.done.begin(), beside.done.end()));
    EXPECT_EQ(beside.done.back(), beside.length);
    for (const QWORD total : beside.totals) EXPECT_TRUE(total == 0 || total == beside.length);
    countedBeside += beside.totals.front() == 0 ? 1 : 0;
  }
  EXPECT_GT(countedBeside, 0) << "no count ran beside the reading";
}

// Stopped at its first progress report, while the count runs beside: the channel's length is
// still what a count at open gives, and measuring on from there gives the whole file's levels.
// On a machine so busy that no worker takes the count at once, the reading counts it itself
// before its first report; a fresh copy is then tried again, a few times at most.
TEST_F(LoudnessCountBeside, AStopDuringTheCountLeavesTheLengthToBeCountedAgain) {
  // An MP3, whose length only its packets tell: a WAV's or a FLAC's structure gives it at open.
  const auto path = dir_ / "long.mp3";
  fixtures::encode(writeMusic("long.wav", 180.0), path, "-c:a libmp3lame -b:a 128k");
  const Measured atOpen = measure(path, fixtures::kDecodeFloat);
  struct Stop {
    QWORD total = 1;
    static BOOL first(QWORD, QWORD total, void* user) {
      static_cast<Stop*>(user)->total = total;
      return FALSE;
    }
  };
  bool stoppedDuringTheCount = false;
  for (int attempt = 0; attempt < 5 && !stoppedDuringTheCount; ++attempt) {
    const HSTREAM channel = fixtures::openStream(freshCopy(path), kCountBeside);
    const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything, 0);
    ASSERT_NE(handle, 0u);
    Stop stop;
    EXPECT_FALSE(BASS_Loudness_Measure(handle, kFourThreads, &Stop::first, &stop));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_UNKNOWN);
    stoppedDuringTheCount = stop.total == 0;
    EXPECT_EQ(BASS_ChannelGetLength(channel, BASS_POS_BYTE), atOpen.length);
    EXPECT_TRUE(BASS_Loudness_Measure(handle, kFourThreads, nullptr, nullptr));
    EXPECT_TRUE(agree(levelOf(handle, BASS_LOUDNESS_GET_INTEGRATED), atOpen.values[0], 1e-5));
    EXPECT_EQ(BASS_ChannelGetPosition(channel, BASS_POS_BYTE), atOpen.length);
    EXPECT_TRUE(BASS_StreamFree(channel));
  }
  EXPECT_TRUE(stoppedDuringTheCount) << "every first report came after the count";
}

// A decoder of a minute of silence whose deferred count vouches for ten seconds, then fails
// as a damaged file's would at open.
class FailingCountDecoder final : public engine::Decoder {
 public:
  FailingCountDecoder()
      : count_(std::make_shared<engine::DeferredCount>(
            [](engine::CountProgress& progress, engine::CountedLength&) {
              progress.vouchedFrames.store(10 * kRate);
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              return engine::Error::FileFormat;
            })) {
    format_.sampleRate = kRate;
    format_.channels = 2;
  }
  const engine::AudioFormat& format() const override { return format_; }
  std::int64_t lengthFrames() const override { return kLengthNotCounted; }
  std::shared_ptr<engine::DeferredCount> deferredCount() const override { return count_; }
  std::size_t read(float* out, std::size_t maxFrames) override {
    const std::size_t frames = std::min<std::size_t>(maxFrames, 60 * kRate - delivered_);
    std::fill(out, out + frames * 2, 0.25f);
    delivered_ += frames;
    return frames;
  }
  bool seek(std::int64_t) override { return false; }
  bool resumesExactlyAfterRunIn() const override { return true; }

 private:
  engine::AudioFormat format_;
  std::shared_ptr<engine::DeferredCount> count_;
  std::size_t delivered_ = 0;
};

TEST_F(LoudnessCountBeside, ACountThatFailsEndsTheChannelWithTheOpensError) {
  engine::Channel channel(std::make_unique<FailingCountDecoder>(), engine::ChannelOptions{});
  auto meter = std::shared_ptr<engine::LoudnessMeter>(
      engine::LoudnessMeter::create(channel.format(), {true, true, true, true}));
  ASSERT_NE(meter, nullptr);
  auto tap = std::make_shared<engine::SideBySideTap>(meter, 2);
  channel.attachTap(tap);
  pool::TaskPool workers(1);
  EXPECT_FALSE(channel.lengthCounted());
  const auto outcome = engine::measureToEnd(channel, *meter, *tap, 2, &workers, {});
  EXPECT_EQ(outcome, engine::MeasureOutcome::Ended);
  EXPECT_EQ(channel.lengthError(), engine::Error::FileFormat);
  // It read no further than the count vouched for, and ends there.
  EXPECT_LE(channel.readPosition(), 10 * kRate);
  EXPECT_EQ(channel.lengthFrames(), channel.readPosition());
  float frame[2];
  EXPECT_EQ(channel.readFloat(frame, 1), 0u);
  channel.detachTap(tap.get());
}

}  // namespace
