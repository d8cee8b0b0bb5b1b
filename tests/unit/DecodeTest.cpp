// Decoding channels across formats: length, bytes delivered, level scale, seeking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "Ffmpeg.h"
#include "StreamFixtures.h"
#include "audio/BASS.h"

namespace {

using fixtures::kDecodeFloat;
using fixtures::openStream;
constexpr DWORD kDecode16 = BASS_UNICODE | BASS_STREAM_DECODE;

// Every byte the channel delivers, read as the window reads it.
std::vector<char> readAll(DWORD channel) {
  std::vector<char> all;
  std::vector<char> buffer(80004);
  for (;;) {
    const DWORD got = BASS_ChannelGetData(channel, buffer.data(), 80004);
    if (got == static_cast<DWORD>(-1)) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

std::vector<float> asFloats(const std::vector<char>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

struct FormatCase {
  std::string name;
  std::string file;  // written as WAV when ffmpegArgs is empty
  fixtures::WavEncoding wav;
  std::string ffmpegArgs;  // encoder options for the other formats
  int sampleRate;          // of the source signal; Opus always decodes at 48 kHz
  bool exactLength;        // else within 1 %
  double seekTolerance;    // largest sample difference after a seek (0: bit-exact)
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

class DecodeFormats : public testing::TestWithParam<FormatCase> {
 protected:
  // Not a whole number of codec frames, so the end padding shows.
  std::int64_t frames() const { return 8 * GetParam().sampleRate + 1234; }

  std::filesystem::path makeFile() {
    const FormatCase& c = GetParam();
    const int rate = c.sampleRate;
    fixtures::Signal signal{rate, 2, frames(), [rate](std::int64_t f, int ch) {
                              const double t = static_cast<double>(f) / rate;
                              return 0.5 * std::sin(2 * M_PI * (ch == 0 ? 1000.0 : 1500.0) * t);
                            }};
    const auto wav = dir_ / (c.ffmpegArgs.empty() ? c.file : "source.wav");
    fixtures::writeWav(wav, signal, c.wav);
    if (c.ffmpegArgs.empty()) return wav;
    const auto encoded = dir_ / c.file;
    fixtures::encode(wav, encoded, c.ffmpegArgs);
    return encoded;
  }

  fixtures::TempDir dir_;
};

TEST_P(DecodeFormats, LengthMatchesDeliveredBytesAndSignal) {
  const auto path = makeFile();
  for (const DWORD flags : {kDecodeFloat, kDecode16}) {
    const HSTREAM stream = openStream(path, flags);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    const DWORD bytesPerFrame = (flags & BASS_SAMPLE_FLOAT) ? 8 : 4;
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    if (GetParam().exactLength) {
      EXPECT_EQ(length, frames() * bytesPerFrame);
    } else {
      EXPECT_NEAR(static_cast<double>(length), frames() * bytesPerFrame,
                  frames() * bytesPerFrame * 0.01);
    }
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
    const auto all = readAll(stream);
    EXPECT_EQ(all.size(), length);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
    EXPECT_TRUE(BASS_StreamFree(stream));
  }
}

TEST_P(DecodeFormats, SeekLandsOnTheSameSamplesAsReadingThrough) {
  const auto path = makeFile();
  const HSTREAM stream = openStream(path, kDecodeFloat);
  ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
  const auto straight = asFloats(readAll(stream));
  const std::int64_t frames = static_cast<std::int64_t>(straight.size() / 2);
  constexpr std::int64_t kProbe = 2000;
  for (const std::int64_t target : {frames / 2, std::int64_t{17}, frames - kProbe, frames / 3,
                                    std::int64_t{0}, frames * 4 / 5}) {
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, static_cast<QWORD>(target) * 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), static_cast<QWORD>(target) * 8);
    std::vector<float> probe(kProbe * 2);
    ASSERT_EQ(BASS_ChannelGetData(stream, probe.data(), kProbe * 8), kProbe * 8);
    double worst = 0;
    for (size_t i = 0; i < probe.size(); ++i) {
      worst = std::max(worst, std::fabs(double(probe[i]) - straight[size_t(target * 2) + i]));
    }
    EXPECT_LE(worst, GetParam().seekTolerance) << "at frame " << target;
  }
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  EXPECT_FALSE(BASS_ChannelSetPosition(stream, length + 8, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  BASS_StreamFree(stream);
}

using fixtures::WavEncoding;
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFormats,
    testing::Values(
        FormatCase{"wav16", "a.wav", WavEncoding::Pcm16, "", 44100, true, 0},
        FormatCase{"wav24", "a.wav", WavEncoding::Pcm24, "", 44100, true, 0},
        FormatCase{"wavfloat", "a.wav", WavEncoding::Float32, "", 44100, true, 0},
        FormatCase{"wavextensible", "a.wav", WavEncoding::Pcm16Extensible, "", 44100, true, 0},
        FormatCase{"flac", "a.flac", WavEncoding::Pcm16, "-c:a flac", 44100, true, 0},
        FormatCase{"flac24", "a.flac", WavEncoding::Pcm24, "-c:a flac", 44100, true, 0},
        FormatCase{"aiff", "a.aiff", WavEncoding::Pcm16, "-c:a pcm_s16be", 44100, true, 0},
        FormatCase{"mp3", "a.mp3", WavEncoding::Pcm16, "-c:a libmp3lame -b:a 192k", 44100, true,
                   0.01},
        FormatCase{"vorbis", "a.ogg", WavEncoding::Pcm16, "-c:a libvorbis -q:a 5", 44100, true,
                   0.01},
        FormatCase{"opus", "a.opus", WavEncoding::Pcm16, "-c:a libopus -b:a 128k", 48000, true,
                   0.05},
        FormatCase{"aac", "a.m4a", WavEncoding::Pcm16, "-c:a aac -b:a 192k", 44100, false, 0.01},
        FormatCase{"video", "a.mp4", WavEncoding::Pcm16,
                   "-f lavfi -i color=c=black:s=64x48:r=10:d=4 -map 1:v -map 0:a -c:v mpeg4 "
                   "-c:a aac",
                   44100, false, 0.03}),
    [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace

namespace {

TEST(DecodeInfo, RateChannelsAndFlagsOfTheOpenChannel) {
  fixtures::TempDir dir;
  struct Case {
    int rate;
    int channels;
    DWORD flags;
  };
  const Case cases[] = {{44100, 1, kDecodeFloat}, {48000, 2, kDecode16}, {96000, 6, kDecodeFloat}};
  for (const Case& c : cases) {
    const auto path = dir / ("info-" + std::to_string(c.channels) + ".wav");
    fixtures::writeWav(path, {c.rate, c.channels, 480, fixtures::sine(440, c.rate, 0.5)});
    const HSTREAM stream = openStream(path, c.flags);
    ASSERT_NE(stream, 0u);
    BASS_CHANNELINFO info{};
    EXPECT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.freq, static_cast<DWORD>(c.rate));
    EXPECT_EQ(info.chans, static_cast<DWORD>(c.channels));
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_FALSE(BASS_ChannelGetInfo(stream, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL);
    BASS_StreamFree(stream);
  }
}

// What the channel says of the file's own format, against what the file was written as: the
// resolution survives decoding into float; a lossy codec keeps none.
TEST(DecodeInfo, SourceFormatOfTheFileAsWritten) {
  fixtures::TempDir dir;
  struct Case {
    std::string name;
    fixtures::WavEncoding encoding;
    std::string ffmpegArgs;  // empty: the WAV itself
    std::string codecWords;  // a part of the codec's name
    DWORD bits;
    BOOL isFloat;
  };
  const std::vector<Case> cases = {
      {"s16.wav", fixtures::WavEncoding::Pcm16, "", "PCM signed 16-bit", 16, FALSE},
      {"s24.wav", fixtures::WavEncoding::Pcm24, "", "PCM signed 24-bit", 24, FALSE},
      {"f32.wav", fixtures::WavEncoding::Float32, "", "PCM 32-bit floating point", 32, TRUE},
      {"s24.flac", fixtures::WavEncoding::Pcm24, "-c:a flac", "FLAC", 24, FALSE},
      {"s16.mp3", fixtures::WavEncoding::Pcm16, "-c:a libmp3lame -b:a 128k", "MP3", 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wav = dir / ("source-" + c.name + ".wav");
    fixtures::writeWav(wav, {44100, 2, 4410, fixtures::sine(440, 44100, 0.5)}, c.encoding);
    const auto path = c.ffmpegArgs.empty() ? wav : dir / c.name;
    if (!c.ffmpegArgs.empty()) fixtures::encode(wav, path, c.ffmpegArgs);
    const HSTREAM stream = openStream(path, kDecodeFloat);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_NE(std::string(info.codec).find(c.codecWords), std::string::npos) << info.codec;
    EXPECT_EQ(info.sourceBits, c.bits);
    EXPECT_EQ(info.sourceFloat, c.isFloat);
    EXPECT_EQ(info.freq, 44100u);
    BASS_StreamFree(stream);
  }
}

TEST(DecodeNames, NonAsciiNamesOpenAsUtf16AndUtf8) {
  fixtures::TempDir dir;
  const auto path = dir / "Ünïcødé — 音楽 🎵.wav";
  fixtures::writeWav(path, {48000, 2, 4800, fixtures::sine(440, 48000, 0.5)});
  const HSTREAM wide = openStream(path, kDecodeFloat);
  EXPECT_NE(wide, 0u) << BASS_ErrorGetCode();
  const HSTREAM narrow = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  EXPECT_NE(narrow, 0u) << BASS_ErrorGetCode();
  BASS_StreamFree(wide);
  BASS_StreamFree(narrow);
}

struct LevelCase {
  std::string name;
  int channels;
  fixtures::WavEncoding encoding;
  double leftAmplitude;
  double rightAmplitude;
  DWORD expectedLeft;
  DWORD expectedRight;
};

// Full scale reads 32768 whatever the sample format; above full scale stays 32768.
TEST(DecodeLevels, LevelsReadOnThe32768ScaleTwentyMillisecondsAtATime) {
  const std::vector<LevelCase> cases = {
      {"16-bit full scale", 2, fixtures::WavEncoding::Pcm16, 1.0, 0.5, 32768, 16384},
      {"24-bit half scale", 2, fixtures::WavEncoding::Pcm24, 0.5, 0.25, 16384, 8192},
      {"float above full scale", 2, fixtures::WavEncoding::Float32, 2.0, 1.0, 32768, 32768},
      {"mono in both words", 1, fixtures::WavEncoding::Pcm16, 0.25, 0.25, 8192, 8192},
      {"silence", 2, fixtures::WavEncoding::Pcm16, 0.0, 0.0, 0, 0},
      // A sample that is not a number is damage: the decoder delivers 0 (DamagedAudioTest).
      {"not a number reads as silence", 2, fixtures::WavEncoding::Float32, NAN, 0.5, 0, 16384},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 1 kHz sine at 48 kHz hits its peaks exactly (every 48 samples, at 12 and 36).
    fixtures::Signal signal{48000, c.channels, 48000, [&c](std::int64_t f, int ch) {
                              const double a = ch == 0 ? c.leftAmplitude : c.rightAmplitude;
                              return a * std::sin(2 * M_PI * 1000.0 * f / 48000.0);
                            }};
    const auto path = dir / "level.wav";
    fixtures::writeWav(path, signal, c.encoding);
    const HSTREAM stream = openStream(path, kDecode16);
    ASSERT_NE(stream, 0u);
    const DWORD level = BASS_ChannelGetLevel(stream);
    EXPECT_EQ(level & 0xFFFF, c.expectedLeft);
    EXPECT_EQ(level >> 16, c.expectedRight);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 960u * 2 * c.channels);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, 0.02), 960u * 2 * c.channels);
    BASS_StreamFree(stream);
  }
}

TEST(DecodeLevels, TheLastLevelReadEndsTheChannelAndTheNextFails) {
  fixtures::TempDir dir;
  fixtures::writeWav(dir / "a.wav", {48000, 2, 1500, fixtures::sine(1000, 48000, 0.5)});
  const HSTREAM stream = openStream(dir / "a.wav", kDecode16);
  ASSERT_NE(stream, 0u);
  EXPECT_NE(BASS_ChannelGetLevel(stream), DWORD(-1));  // 960 frames
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  EXPECT_NE(BASS_ChannelGetLevel(stream), DWORD(-1));  // the last 540
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetLevel(stream), DWORD(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  BASS_StreamFree(stream);
}

}  // namespace

namespace {

// A WAV whose 16-bit samples carry AC-3 bursts (S/PDIF, as a DVD player's digital output
// records) decodes as the AC-3 it carries, though its samples are probed for another codec
// only over their first kilobytes: the frames are ffmpeg's own decoding of the same bursts.
TEST(DecodeWavCarryingAc3, DecodesTheBurstsAsFfmpegDoes) {
  fixtures::TempDir dir;
  const auto source = dir / "source.wav";
  fixtures::writeWav(source, {48000, 2, 5 * 48000, fixtures::music(48000)});
  const auto bursts = dir / "bursts.raw";
  ASSERT_TRUE(
      fixtures::runFfmpeg({"-i", source.string(), "-c:a", "ac3", "-f", "spdif", bursts.string()}));
  const auto carrying = dir / "carrying.wav";
  ASSERT_TRUE(fixtures::runFfmpeg({"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", bursts.string(),
                                   "-c:a", "copy", carrying.string()}));
  const auto decoded = dir / "decoded.wav";
  ASSERT_TRUE(
      fixtures::runFfmpeg({"-i", carrying.string(), "-c:a", "pcm_f32le", decoded.string()}));

  const HSTREAM ours = openStream(carrying, kDecodeFloat);
  const HSTREAM theirs = openStream(decoded, kDecodeFloat);
  ASSERT_NE(ours, 0u);
  ASSERT_NE(theirs, 0u);
  const auto ourFrames = asFloats(readAll(ours));
  const auto theirFrames = asFloats(readAll(theirs));
  ASSERT_EQ(ourFrames.size(), theirFrames.size());
  double largest = 0.0;
  for (std::size_t i = 0; i < ourFrames.size(); ++i) {
    largest = std::max(largest, std::abs(double{ourFrames[i]} - theirFrames[i]));
  }
  EXPECT_LT(largest, 1e-6);
  float peak = 0.0f;
  for (float sample : ourFrames) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.05f) << "decoded as sound, not as the bursts' bits";
  BASS_StreamFree(ours);
  BASS_StreamFree(theirs);
}

}  // namespace
