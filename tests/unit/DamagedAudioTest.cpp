// Damage inside a file ends nothing: one frame of FLAC whose sync bytes are gone, one ADTS
// AAC frame scrambled, or samples that are not finite in a float WAV are passed over as
// silence (or 0), the file keeps its full length and the loudness of the undamaged file,
// and the damage is counted once, however the file was read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "AudioFixtures.h"
#include "audio/BASS.h"
#include "audio/BASSloud.h"
#include "audio/engine/decode/DamageLog.h"
#include "audio/measure/Measurement.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr std::int64_t kFrames = 40 * std::int64_t{kRate};  // long enough to measure in parts
constexpr double kDamageSeconds = 27.7;

enum class Damage { ZeroSyncBytes, ScrambleFrame, NonFiniteSamples };

struct DamageCase {
  std::string name;
  std::string file;
  std::string ffmpegArgs;  // empty: the source float WAV itself
  Damage damage;
  std::uint64_t damagedFrames;  // failed frames, or runs of samples not finite
  double minSeconds;            // of damaged audio
  double maxSeconds;
  bool lossless;  // the audio after the damage is the undamaged file's, sample for sample
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.name; }

std::vector<char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The packet that holds kDamageSeconds, by its share of the packets (they are all about as
// long in these files).
fixtures::PacketSpan packetAtDamage(const fs::path& path) {
  const auto spans = fixtures::packetSpans(path);
  return spans[static_cast<std::size_t>(kDamageSeconds / 40.0 * static_cast<double>(spans.size()))];
}

HSTREAM openFloat(const fs::path& path) {
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

std::vector<float> readAllFloats(HSTREAM stream) {
  std::vector<float> all;
  std::vector<float> buffer(20000);
  for (;;) {
    const DWORD got = BASS_ChannelGetData(stream, buffer.data(), 80000);
    if (got == static_cast<DWORD>(-1)) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got / 4);
  }
  return all;
}

struct Measured {
  float integrated = 0.0f;
  float truePeak = 0.0f;
  measure::Damage damage;
};

// Measured in parts at once (the later parts with decoders of their own), as the analyser does.
Measured measureFile(const fs::path& path) {
  measure::Measurement measurement;
  EXPECT_EQ(measurement.open(path.c_str()), 0);
  EXPECT_EQ(measurement.start(), 0);
  EXPECT_TRUE(measurement.readToEnd({}, 4));
  Measured result;
  result.integrated = measurement.level(loudness::Quantity::Integrated).value_or(NAN);
  result.truePeak = measurement.level(loudness::Quantity::TruePeak).value_or(NAN);
  result.damage = measurement.damage().value_or(measure::Damage{});
  return result;
}

class DamagedAudio : public testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    const DamageCase& c = GetParam();
    const fs::path source = dir_ / "source.wav";
    fixtures::writeWav(source, {kRate, 2, kFrames, fixtures::music(kRate)},
                       fixtures::WavEncoding::Float32);
    whole_ = source;
    if (!c.ffmpegArgs.empty()) {
      whole_ = dir_ / c.file;
      fixtures::encode(source, whole_, c.ffmpegArgs);
    }
    damaged_ = dir_ / ("damaged-" + c.file);
    std::vector<char> bytes = readBytes(whole_);
    damage(bytes);
    writeBytes(damaged_, bytes);
  }

  void damage(std::vector<char>& bytes) const {
    const DamageCase& c = GetParam();
    if (c.damage == Damage::NonFiniteSamples) {
      // NaN in one sample, +inf in both channels of ten frames, -inf in one sample, in the
      // samples after the "data" chunk's id and size.
      const std::string_view text(bytes.data(), bytes.size());
      const std::size_t data = text.find("data") + 8;
      ASSERT_GT(data, 8u);
      const auto put = [&bytes, data](std::int64_t frame, int channel, float value) {
        const std::size_t at = data + static_cast<std::size_t>(frame * 2 + channel) * 4;
        std::memcpy(bytes.data() + at, &value, 4);
      };
      const auto at = static_cast<std::int64_t>(kDamageSeconds * kRate);
      put(at, 0, std::numeric_limits<float>::quiet_NaN());
      for (std::int64_t f = at + 1000; f < at + 1010; ++f) {
        put(f, 0, std::numeric_limits<float>::infinity());
        put(f, 1, std::numeric_limits<float>::infinity());
      }
      put(at + 5000, 1, -std::numeric_limits<float>::infinity());
      return;
    }
    const fixtures::PacketSpan packet = packetAtDamage(whole_);
    if (c.damage == Damage::ZeroSyncBytes) {
      ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<std::size_t>(packet.position)]), 0xFF);
      bytes[static_cast<std::size_t>(packet.position)] = 0;
      bytes[static_cast<std::size_t>(packet.position) + 1] = 0;
      return;
    }
    // The ADTS header (7 bytes, 9 with its CRC) stays; what follows becomes noise the AAC
    // decoder refuses.
    for (std::int64_t i = packet.position + 9; i < packet.position + packet.size; ++i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<char>((i * 37) & 0xFF);
    }
  }

  fixtures::TempDir dir_;
  fs::path whole_;
  fs::path damaged_;
};

TEST_P(DamagedAudio, TheWholeLengthIsReadAndTheDamageCountedOnce) {
  const DamageCase& c = GetParam();
  const HSTREAM whole = openFloat(whole_);
  const HSTREAM damaged = openFloat(damaged_);
  ASSERT_NE(whole, 0u);
  ASSERT_NE(damaged, 0u) << "error " << BASS_ErrorGetCode();
  const QWORD length = BASS_ChannelGetLength(damaged, BASS_POS_BYTE);
  EXPECT_EQ(length, BASS_ChannelGetLength(whole, BASS_POS_BYTE));

  const std::vector<float> wholeSamples = readAllFloats(whole);
  const std::vector<float> samples = readAllFloats(damaged);
  ASSERT_EQ(samples.size() * 4, length) << "every frame of the length is delivered";
  for (const float sample : samples) ASSERT_TRUE(std::isfinite(sample));
  // The last second is the music, not silence padded after a decoder that gave out.
  const std::size_t lastSecond = samples.size() - 2 * kRate;
  float loudest = 0.0f;
  for (std::size_t i = lastSecond; i < samples.size(); ++i) {
    loudest = std::max(loudest, std::fabs(samples[i]));
  }
  EXPECT_GT(loudest, 0.1f);
  if (c.lossless) {
    // After the damage the samples are the undamaged file's, in the same places.
    const std::size_t after = static_cast<std::size_t>((kDamageSeconds + 1.0) * kRate) * 2;
    ASSERT_EQ(wholeSamples.size(), samples.size());
    for (std::size_t i = after; i < samples.size(); i += 997) {
      ASSERT_EQ(samples[i], wholeSamples[i]) << "sample " << i;
    }
  }

  QWORD frames = 0;
  double seconds = 0.0;
  ASSERT_TRUE(BASS_ChannelGetDamage(damaged, &frames, &seconds));
  EXPECT_EQ(frames, c.damagedFrames);
  EXPECT_GE(seconds, c.minSeconds);
  EXPECT_LE(seconds, c.maxSeconds);
  // Read again after a seek back before the damage: still counted once.
  ASSERT_TRUE(
      BASS_ChannelSetPosition(damaged, BASS_ChannelSeconds2Bytes(damaged, 25.0), BASS_POS_BYTE));
  readAllFloats(damaged);
  QWORD framesAgain = 0;
  ASSERT_TRUE(BASS_ChannelGetDamage(damaged, &framesAgain, &seconds));
  EXPECT_EQ(framesAgain, c.damagedFrames);

  QWORD none = 1;
  ASSERT_TRUE(BASS_ChannelGetDamage(whole, &none, &seconds));
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(seconds, 0.0);
  EXPECT_FALSE(BASS_ChannelGetDamage(whole, nullptr, &seconds));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL);
  BASS_StreamFree(whole);
  BASS_StreamFree(damaged);
}

TEST_P(DamagedAudio, MeasuresAsTheUndamagedFileAndReportsTheDamage) {
  const DamageCase& c = GetParam();
  const Measured whole = measureFile(whole_);
  const Measured damaged = measureFile(damaged_);
  EXPECT_NEAR(damaged.integrated, whole.integrated, 0.1);
  EXPECT_TRUE(std::isfinite(damaged.truePeak));
  EXPECT_LE(damaged.truePeak, whole.truePeak * 1.01f);
  EXPECT_EQ(whole.damage.frames, 0u);
  EXPECT_EQ(damaged.damage.frames, c.damagedFrames) << "counted once across the parts";
  EXPECT_GE(damaged.damage.seconds, c.minSeconds);
  EXPECT_LE(damaged.damage.seconds, c.maxSeconds);
}

// One FLAC frame of 4608 samples at most (ffmpeg's default block size at 48 kHz is 4608),
// one AAC frame of 1024, twelve frames of the WAV.
INSTANTIATE_TEST_SUITE_P(
    Codecs, DamagedAudio,
    testing::Values(DamageCase{"FlacSyncBytesZeroed", "music.flac", "-c:a flac -sample_fmt s16",
                               Damage::ZeroSyncBytes, 1, 1024.0 / kRate, 2 * 4608.0 / kRate, true},
                    DamageCase{"AdtsAacFrameScrambled", "music.aac", "-c:a aac -b:a 160k -f adts",
                               Damage::ScrambleFrame, 1, 1024.0 / kRate, 1024.0 / kRate, false},
                    DamageCase{"FloatWavNonFinite", "music.wav", "", Damage::NonFiniteSamples, 3,
                               12.0 / kRate, 12.0 / kRate, true}),
    [](const testing::TestParamInfo<DamageCase>& param) { return param.param.name; });

// The log counts each piece of damage once, by where it lies.
TEST(DamageLog, CountsEachPlaceOnce) {
  engine::DamageLog log;
  log.failedFrame(1000, 1024);
  log.failedFrame(1000, 1024);  // met again after a seek
  log.failedFrame(1500, 1024);  // overlapping: the same frame, placed otherwise
  log.failedFrame(4000, 0);     // length unknown
  log.failedFrame(4000, 0);
  log.nonFinite(10, 2);
  log.nonFinite(12, 3);  // touches the run before: one run of 5
  log.nonFinite(30, 1);
  log.nonFinite(30, 1);
  const engine::DamageCount count = log.count();
  EXPECT_EQ(count.frames, 4u);
  EXPECT_EQ(count.samples, 1024 + 5 + 1);

  engine::DamageLog shared;
  shared.failedFrame(1000, 1024);
  log.copyInto(shared);
  EXPECT_EQ(shared.count().frames, 4u);
  EXPECT_EQ(shared.count().samples, 1024 + 5 + 1);
}

// The search runs on vectors of 16 or 32 samples, the rest one by one: one sample not finite
// is found wherever it lies in a block of any length, and the largest, smallest and signed
// zero finite samples are no alarm.
TEST(DamageLog, FindsOneSampleNotFiniteAnywhere) {
  const float kNotFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
  const float kFinite[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f};
  for (std::size_t length = 0; length <= 70; ++length) {
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i) samples[i] = kFinite[i % std::size(kFinite)];
    EXPECT_FALSE(engine::anyNonFinite(samples.data(), length)) << "length " << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const float bad : kNotFinite) {
        const float kept = samples[at];
        samples[at] = bad;
        EXPECT_TRUE(engine::anyNonFinite(samples.data(), length))
            << bad << " at " << at << " of " << length;
        samples[at] = kept;
      }
    }
  }
}

TEST(DamageLog, ReplacesWhatIsNotFiniteAndTellsWhere) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> samples = {0.5f, 0.25f, NAN, 0.1f, inf, -inf, 0.2f, 0.3f, 0.4f, -inf};
  const auto runs = engine::replaceNonFinite(samples.data(), 5, 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 1u);
  EXPECT_EQ(runs[0].frames, 2u);
  EXPECT_EQ(runs[1].first, 4u);
  EXPECT_EQ(runs[1].frames, 1u);
  EXPECT_EQ(samples,
            (std::vector<float>{0.5f, 0.25f, 0.0f, 0.1f, 0.0f, 0.0f, 0.2f, 0.3f, 0.4f, 0.0f}));
}

}  // namespace
