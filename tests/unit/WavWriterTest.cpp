// The shared WAV writer: the header names the samples as given, and the samples land
// unchanged, checked against bytes worked out by hand (little-endian, two's complement).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "WavWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

// The chunks of a RIFF WAVE file by identifier.
std::map<std::string, Bytes> chunksOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_GE(file.size(), 12u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(le(file, 4, 4), file.size() - 8);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WAVE");
  std::map<std::string, Bytes> chunks;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::string id(file.begin() + static_cast<long>(at),
                         file.begin() + static_cast<long>(at) + 4);
    const std::size_t size = le(file, at + 4, 4);
    const auto body = file.begin() + static_cast<long>(at) + 8;
    chunks[id] = Bytes(body, body + static_cast<long>(size));
    at += 8 + size + (size & 1);
  }
  return chunks;
}

struct HeaderCase {
  const char* name;
  wav::Format format;
  std::function<void(wav::WavWriter&)> write;
  Bytes data;
  std::uint32_t formatTag;
  std::uint32_t blockAlign;
  std::uint32_t bits;
};

TEST(WavWriter, HeaderNamesTheSamplesAndDataKeepsThem) {
  const HeaderCase cases[] = {
      {"pcm16_stereo",
       {44100, 2, wav::SampleFormat::Pcm16},
       [](wav::WavWriter& w) {
         w.writePcm16(std::vector<std::int16_t>{1, -2, 32767, -32768});
       },
       {0x01, 0x00, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80},
       1,
       4,
       16},
      {"pcm24_mono",
       {48000, 1, wav::SampleFormat::Pcm24},
       [](wav::WavWriter& w) {
         w.writePcm24(std::vector<std::int32_t>{1, -1, 8388607, -8388608});
       },
       {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
       1,
       3,
       24},
      {"float32_stereo_above_full_scale",
       {48000, 2, wav::SampleFormat::Float32},
       [](wav::WavWriter& w) {
         w.writeFloat32(std::vector<float>{1.0f, -0.5f, 2.0f, 0.0f});
       },
       {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0},
       3,
       8,
       32},
      {"written_in_two_parts",
       {48000, 1, wav::SampleFormat::Pcm16},
       [](wav::WavWriter& w) {
         w.writePcm16(std::vector<std::int16_t>{256});
         w.writePcm16(std::vector<std::int16_t>{-256});
       },
       {0x00, 0x01, 0x00, 0xFF},
       1,
       2,
       16},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const auto path = dir / "a.wav";
    wav::WavWriter writer(path, c.format);
    c.write(writer);
    writer.close();

    auto chunks = chunksOf(path);
    const Bytes& fmt = chunks["fmt "];
    ASSERT_GE(fmt.size(), 16u);
    EXPECT_EQ(le(fmt, 0, 2), c.formatTag);
    EXPECT_EQ(le(fmt, 2, 2), static_cast<std::uint32_t>(c.format.channels));
    EXPECT_EQ(le(fmt, 4, 4), static_cast<std::uint32_t>(c.format.sampleRate));
    EXPECT_EQ(le(fmt, 8, 4), c.format.sampleRate * c.blockAlign);
    EXPECT_EQ(le(fmt, 12, 2), c.blockAlign);
    EXPECT_EQ(le(fmt, 14, 2), c.bits);
    EXPECT_EQ(chunks["data"], c.data);
    EXPECT_EQ(chunks.count("PEAK"), 0u) << "only the audio, no peak chunk";
  }
}

TEST(WavWriter, ChannelMaskWritesAnExtensibleHeader) {
  fixtures::TempDir dir;
  const auto path = dir / "five.wav";
  wav::WavWriter writer(path, {48000, 5, wav::SampleFormat::Pcm16, 0x37});
  writer.writePcm16(std::vector<std::int16_t>{1, 2, 3, 4, 5});
  writer.close();

  auto chunks = chunksOf(path);
  const Bytes& fmt = chunks["fmt "];
  ASSERT_EQ(fmt.size(), 40u);
  EXPECT_EQ(le(fmt, 0, 2), 0xFFFEu);
  EXPECT_EQ(le(fmt, 2, 2), 5u);
  EXPECT_EQ(le(fmt, 14, 2), 16u);
  EXPECT_EQ(le(fmt, 16, 2), 22u);    // the extension's size
  EXPECT_EQ(le(fmt, 18, 2), 16u);    // valid bits
  EXPECT_EQ(le(fmt, 20, 4), 0x37u);  // front pair, centre, back pair
  const Bytes pcmSubformat{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  EXPECT_EQ(Bytes(fmt.begin() + 24, fmt.end()), pcmSubformat);
  EXPECT_EQ(chunks["data"], (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0}));
}

TEST(WavWriter, RefusesWhatItCannotWriteFaithfully) {
  fixtures::TempDir dir;
  const auto path = dir / "a.wav";
  EXPECT_THROW(wav::WavWriter(path, {48000, 3, wav::SampleFormat::Pcm16, 0x3}),
               std::invalid_argument)
      << "two speakers named for three channels";
  EXPECT_THROW(wav::WavWriter(path, {48000, 1, wav::SampleFormat::Pcm16, 1u << 20}),
               std::invalid_argument)
      << "a bit that names no speaker";
  EXPECT_THROW(wav::WavWriter(dir / "missing" / "a.wav", {}), std::runtime_error);

  wav::WavWriter writer(path, {48000, 2, wav::SampleFormat::Pcm24});
  EXPECT_THROW(writer.writePcm16(std::vector<std::int16_t>{0, 0}), std::invalid_argument);
  EXPECT_THROW(writer.writePcm24(std::vector<std::int32_t>{0}), std::invalid_argument)
      << "half a frame";
  EXPECT_THROW(writer.writePcm24(std::vector<std::int32_t>{0, 8388608}), std::invalid_argument);
  writer.close();
  EXPECT_THROW(writer.writePcm24(std::vector<std::int32_t>{0, 0}), std::logic_error);
}

}  // namespace
