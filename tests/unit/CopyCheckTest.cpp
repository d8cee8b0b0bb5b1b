// The check a tagged copy passes before it replaces its file: a copy whose tags were written
// passes, in every format; one whose audio was then changed by a single byte of a single
// packet, or whose codec header differs, is refused. Which bytes are audio is found by
// demuxing the copy with libavformat and looking for a packet's bytes in the file.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "tags/AudioPackets.h"
#include "tags/OpusHeader.h"
#include "tags/TagFile.h"
#include "tags/TagJob.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The payload of every audio packet of the file, in order, as libavformat demuxes it.
std::vector<std::string> audioPackets(const fs::path& path) {
  std::vector<std::string> packets;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  while (stream >= 0 && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream)
      packets.emplace_back(reinterpret_cast<const char*>(packet->data),
                           static_cast<std::size_t>(packet->size));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return packets;
}

// Sets the CRC of the Ogg page that begins at start again (RFC 3533 section 6), so that the
// demuxer takes a page whose body was changed.
void resealOggPage(std::string& bytes, std::size_t start) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[start + i]); };
  const std::size_t segments = at(26);
  std::size_t size = 27 + segments;
  for (std::size_t i = 0; i < segments; ++i) size += at(27 + i);
  for (std::size_t i = 22; i < 26; ++i) bytes[start + i] = 0;
  const std::uint32_t crc =
      tags::oggCrc(reinterpret_cast<const std::uint8_t*>(bytes.data() + start), size);
  for (std::size_t i = 0; i < 4; ++i) bytes[start + 22 + i] = static_cast<char>(crc >> (8 * i));
}

// Changes the lowest bit of the middle byte of one audio packet of the file (in PCM, one
// sample by one step): the first packet from the middle on whose bytes are found whole and
// once in the file. In Ogg the page is resealed. False when no packet could be found.
bool changeOneAudioByte(const fs::path& path, bool ogg) {
  std::string bytes = readAll(path);
  const std::vector<std::string> packets = audioPackets(path);
  for (std::size_t i = packets.size() / 2; i < packets.size(); ++i) {
    const std::string& packet = packets[i];
    if (packet.size() < 16) continue;
    const std::size_t found = bytes.find(packet);
    if (found == std::string::npos || bytes.find(packet, found + 1) != std::string::npos) continue;
    const std::size_t changed = found + packet.size() / 2;
    bytes[changed] = static_cast<char>(bytes[changed] ^ 0x01);
    if (ogg) resealOggPage(bytes, bytes.rfind("OggS", changed));
    writeAll(path, bytes);
    return true;
  }
  return false;
}

struct Format {
  const char* file;
  const char* ffmpegArgs;  // nullptr: the WAV written as it is
};

const Format kFormats[] = {
    {"tone.flac", "-c:a flac"},         {"tone.mp3", "-c:a libmp3lame -b:a 128k"},
    {"tone.m4a", "-c:a aac -b:a 128k"}, {"tone.wav", nullptr},
    {"tone.ogg", "-c:a libvorbis"},     {"tone.opus", "-c:a libopus"},
};

const std::vector<tags::TagEntry> kEntries = {{"REPLAYGAIN_TRACK_GAIN", "-3.25 dB"},
                                              {"REPLAYGAIN_TRACK_PEAK", "0.501187"}};

// A second of a tone in the format, and a copy of it beside, tagged.
struct TaggedPair {
  fs::path original;
  fs::path copy;
};

TaggedPair makeTaggedPair(const fixtures::TempDir& dir, const Format& format) {
  const auto wav = dir / "source.wav";
  fixtures::writeWav(wav, {48000, 2, 48000, fixtures::sine(997.0, 48000, 0.3)});
  TaggedPair pair{dir / format.file, dir / (std::string("copy-") + format.file)};
  if (format.ffmpegArgs == nullptr) {
    fs::copy_file(wav, pair.original);
  } else {
    fixtures::encode(wav, pair.original, format.ffmpegArgs);
  }
  fs::copy_file(pair.original, pair.copy);
  std::string error;
  EXPECT_TRUE(tags::writeLoudnessTags(pair.copy.string(), kEntries, {}, error)) << error;
  return pair;
}

bool copyIsSound(const TaggedPair& pair, const std::vector<tags::TagEntry>& entries,
                 std::optional<int> headerBefore, std::optional<int> headerAfter,
                 std::string& error) {
  return tags::copyIsSound(pair.original.string(), pair.copy.string(), entries, headerBefore,
                           headerAfter, error);
}

bool refusedAsDifferentAudio(const std::string& error) {
  return error.find("the copy's audio differs from the file's") != std::string::npos;
}

TEST(CopyCheck, ATaggedCopyPassesByItsPacketsAndOneChangedAudioByteIsRefused) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.file);
    fixtures::TempDir dir;
    const TaggedPair pair = makeTaggedPair(dir, format);
    ASSERT_NE(readAll(pair.copy), readAll(pair.original)) << "no tag was written";
    // Told by the packets alone, with no decode to fall back on.
    EXPECT_EQ(tags::compareAudioPackets(pair.original.string(), pair.copy.string(), {}).verdict,
              tags::PacketComparison::Verdict::Same);
    std::string error;
    EXPECT_TRUE(copyIsSound(pair, kEntries, std::nullopt, std::nullopt, error)) << error;

    const auto extension = fs::path(format.file).extension();
    const bool ogg = extension == ".ogg" || extension == ".opus";
    ASSERT_TRUE(changeOneAudioByte(pair.copy, ogg)) << "no audio packet found in the file";
    EXPECT_FALSE(copyIsSound(pair, kEntries, std::nullopt, std::nullopt, error));
    EXPECT_TRUE(refusedAsDifferentAudio(error)) << error;
  }
}

// The FLAC STREAMINFO block, the decoder's extradata, begins 8 bytes in ("fLaC" and the
// block's header); its last 16 bytes are the MD5 of the audio, which no decoder needs, yet
// a copy whose extradata differs in any byte is refused.
TEST(CopyCheck, ACopyWhoseCodecHeaderDiffersIsRefused) {
  fixtures::TempDir dir;
  const TaggedPair pair = makeTaggedPair(dir, {"tone.flac", "-c:a flac"});
  std::string bytes = readAll(pair.copy);
  ASSERT_EQ(bytes.substr(0, 4), "fLaC");
  ASSERT_EQ(bytes[4] & 0x7f, 0) << "the first block is not STREAMINFO";
  bytes[8 + 34 - 1] = static_cast<char>(bytes[8 + 34 - 1] ^ 0x01);
  writeAll(pair.copy, bytes);
  std::string error;
  EXPECT_FALSE(copyIsSound(pair, kEntries, std::nullopt, std::nullopt, error));
  EXPECT_NE(error.find("codec extradata"), std::string::npos) << error;
}

// The Opus ID header is the first page's body, after its 27-byte header and one lacing value
// (RFC 7845 section 3); its pre-skip at bytes 10 and 11, its output gain at 16 and 17
// (section 5.1). A new output gain passes only when asked for, and read back as asked; any
// other change of the header is refused beside it.
TEST(CopyCheck, AnOpusHeaderPassesWithOnlyTheOutputGainAskedFor) {
  constexpr std::size_t kIdHeaderAt = 28;
  const struct {
    const char* name;
    int gainWritten;
    std::optional<int> gainAsked;
    bool preSkipChanged;
    bool sound;
  } cases[] = {
      {"the gain asked for", 512, 512, false, true},
      {"a gain not asked for", 512, std::nullopt, false, false},
      {"another gain than asked for", 512, 768, false, false},
      {"the gain asked for and a new pre-skip", 512, 512, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const TaggedPair pair = makeTaggedPair(dir, {"tone.opus", "-c:a libopus"});
    std::string error;
    ASSERT_TRUE(tags::setOpusOutputGain(pair.copy.string(), c.gainWritten, error)) << error;
    if (c.preSkipChanged) {
      std::string bytes = readAll(pair.copy);
      ASSERT_EQ(bytes.substr(kIdHeaderAt, 8), "OpusHead");
      bytes[kIdHeaderAt + 10] = static_cast<char>(bytes[kIdHeaderAt + 10] ^ 0x01);
      resealOggPage(bytes, 0);
      writeAll(pair.copy, bytes);
    }
    EXPECT_EQ(copyIsSound(pair, kEntries, 0, c.gainAsked, error), c.sound) << error;
  }
}

}  // namespace
