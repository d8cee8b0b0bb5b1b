// The length a container's structure vouches for (PCM in WAV, RF64, Wave64 and AIFF; FLAC)
// against the packet count it stands in for and a full decode's sample count by ffprobe, on a
// table of generated files: wherever the structure gives a length, all three agree; wherever
// the file leaves it in doubt (cut short, tags or junk after the audio, a second data chunk,
// STREAMINFO's total 0, frames missing), the structure gives none and the packets are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "Ffmpeg.h"
#include "audio/engine/decode/ContainerLength.h"
#include "audio/engine/decode/FfmpegDecoder.h"
#include "audio/engine/decode/FfmpegInput.h"
#include "audio/engine/decode/FfmpegLength.h"
#include "audio/engine/decode/SourceFile.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void append(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void appendLittle(Bytes& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void appendBig(Bytes& bytes, std::uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Where the 4-byte id first occurs in bytes, from from on.
std::size_t find(const Bytes& bytes, const std::string& id, std::size_t from = 0) {
  for (std::size_t at = from; at + id.size() <= bytes.size(); ++at) {
    if (std::memcmp(&bytes[at], id.data(), id.size()) == 0) return at;
  }
  throw std::runtime_error("no " + id + " in the file");
}

// Samples of a 16-bit sine, for the files built by hand below.
std::int16_t sample(std::int64_t frame, int channel) {
  return static_cast<std::int16_t>(
      std::lround(9000.0 * std::sin(0.031 * static_cast<double>(frame) + channel)));
}

// A 16-bit PCM WAV built chunk by chunk, with the chunks given before and after the data
// (each an id and its payload; odd payloads padded as RIFF pads them). dataSize: the size the
// data chunk states (-1: its real size).
struct Chunk {
  std::string id;
  Bytes payload;
};

Bytes chunkBytes(const Chunk& chunk) {
  Bytes bytes;
  append(bytes, chunk.id);
  appendLittle(bytes, chunk.payload.size(), 4);
  bytes.insert(bytes.end(), chunk.payload.begin(), chunk.payload.end());
  if (chunk.payload.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

Bytes handMadeWav(int channels, std::int64_t frames, const std::vector<Chunk>& before,
                  const std::vector<Chunk>& after, std::int64_t dataSize = -1) {
  Bytes fmt;
  appendLittle(fmt, 1, 2);  // integer PCM
  appendLittle(fmt, static_cast<std::uint64_t>(channels), 2);
  appendLittle(fmt, 8000, 4);
  appendLittle(fmt, 8000u * 2u * static_cast<unsigned>(channels), 4);
  appendLittle(fmt, 2u * static_cast<unsigned>(channels), 2);
  appendLittle(fmt, 16, 2);
  Bytes body;
  append(body, "WAVE");
  const Bytes fmtChunk = chunkBytes({"fmt ", fmt});
  body.insert(body.end(), fmtChunk.begin(), fmtChunk.end());
  for (const Chunk& chunk : before) {
    const Bytes b = chunkBytes(chunk);
    body.insert(body.end(), b.begin(), b.end());
  }
  Bytes audio;
  for (std::int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c)
      appendLittle(audio, static_cast<std::uint16_t>(sample(f, c)), 2);
  }
  append(body, "data");
  appendLittle(body, dataSize >= 0 ? static_cast<std::uint64_t>(dataSize) : audio.size(), 4);
  body.insert(body.end(), audio.begin(), audio.end());
  for (const Chunk& chunk : after) {
    const Bytes b = chunkBytes(chunk);
    body.insert(body.end(), b.begin(), b.end());
  }
  Bytes file;
  append(file, "RIFF");
  appendLittle(file, body.size(), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// CRCs as the FLAC format defines them, worked out bit by bit here (the code under test uses
// FFmpeg's tables): CRC-8 with polynomial x^8+x^2+x+1, CRC-16 with x^16+x^15+x^2+1, both
// from 0, most significant bit first.
unsigned crcOf(const Bytes& bytes, std::size_t from, int width, unsigned polynomial) {
  const unsigned top = 1u << (width - 1);
  const unsigned mask = (1u << width) - 1;
  unsigned crc = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= static_cast<unsigned>(bytes[i]) << (width - 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = ((crc & top) != 0 ? (crc << 1) ^ polynomial : crc << 1) & mask;
  }
  return crc;
}

// FLAC's UTF-8-like coding of a frame's or sample's number.
void appendCodedNumber(Bytes& bytes, std::uint64_t number) {
  if (number < 0x80) {
    bytes.push_back(static_cast<unsigned char>(number));
    return;
  }
  int more = 1;
  while (more < 6 && number >= (std::uint64_t{1} << (6 * more + 6 - more))) ++more;
  const unsigned lead = (0xFF00u >> (more + 1)) & 0xFF;
  bytes.push_back(static_cast<unsigned char>(lead | (number >> (6 * more))));
  for (int i = more - 1; i >= 0; --i)
    bytes.push_back(static_cast<unsigned char>(0x80 | ((number >> (6 * i)) & 0x3F)));
}

// A 16-bit FLAC stream of variable block sizes (blocks, in samples), every subframe stored
// verbatim: what FFmpeg's and libFLAC's encoders do not write, built here. Each frame is
// numbered by its first sample; STREAMINFO states the total.
Bytes variableBlockFlac(int channels, const std::vector<int>& blocks, int sampleRate) {
  const std::int64_t total = std::accumulate(blocks.begin(), blocks.end(), std::int64_t{0});
  Bytes file;
  append(file, "fLaC");
  file.push_back(0x80);  // the last metadata block, STREAMINFO
  appendBig(file, 34, 3);
  appendBig(file, 16, 2);
  appendBig(file, 65535, 2);
  appendBig(file, 0, 3);  // frame sizes not told
  appendBig(file, 0, 3);
  const std::uint64_t packed = std::uint64_t{static_cast<unsigned>(sampleRate)} << 44 |
                               std::uint64_t{static_cast<unsigned>(channels - 1)} << 41 |
                               std::uint64_t{15} << 36 | static_cast<std::uint64_t>(total);
  appendBig(file, packed, 8);
  file.insert(file.end(), 16, 0);  // no MD5 signature
  std::int64_t first = 0;
  for (const int block : blocks) {
    Bytes frame{0xFF, 0xF9, 0x70, static_cast<unsigned char>((channels - 1) << 4 | 4 << 1)};
    appendCodedNumber(frame, static_cast<std::uint64_t>(first));
    appendBig(frame, static_cast<std::uint64_t>(block - 1), 2);
    frame.push_back(static_cast<unsigned char>(crcOf(frame, 0, 8, 0x07)));
    for (int c = 0; c < channels; ++c) {
      frame.push_back(0x02);  // a verbatim subframe
      for (int i = 0; i < block; ++i)
        appendBig(frame, static_cast<std::uint16_t>(sample(first + i, c)), 2);
    }
    appendBig(frame, crcOf(frame, 0, 16, 0x8005), 2);
    file.insert(file.end(), frame.begin(), frame.end());
    first += block;
  }
  return file;
}

// The samples a full decode by ffprobe gives: the independent oracle.
std::int64_t decodedSamples(const fs::path& path) {
  std::istringstream lines(
      fixtures::ffprobeOutput({"-select_streams", "a:0", "-show_entries", "frame=nb_samples", "-of",
                               "csv=p=0", path.string()}));
  std::int64_t total = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) total += std::stoll(line);
  }
  return total;
}

struct Lengths {
  std::optional<std::int64_t> fromContainer;
  std::int64_t counted = -1;  // what countLength gave before the structure was read
};

Lengths lengthsOf(const fs::path& path) {
  Lengths lengths;
  auto source = std::make_shared<engine::SourceFile>();
  EXPECT_EQ(source->open(path.string()), engine::Error::None);
  {
    engine::FfmpegInput input;
    EXPECT_EQ(input.open(source), engine::Error::None) << path;
    if (const auto counted = engine::lengthFromContainer(input))
      lengths.fromContainer = counted->frames;
  }
  engine::FfmpegInput input;
  EXPECT_EQ(input.open(source), engine::Error::None);
  engine::CountedLength counted;
  bool known = false;
  if (engine::countPackets(input, counted, known) == engine::Error::None && known) {
    lengths.counted = counted.frames;
    return lengths;
  }
  // Packets that do not say how long they are (FFmpeg's variable-block FLAC): the count is the
  // frames the decoder delivers, read to the end.
  auto opened = engine::openFfmpegDecoder(source);
  EXPECT_NE(opened.decoder, nullptr);
  if (opened.decoder == nullptr) return lengths;
  std::vector<float> frames(4096 * static_cast<std::size_t>(opened.decoder->format().channels));
  lengths.counted = 0;
  while (const std::size_t n = opened.decoder->read(frames.data(), 4096)) {
    lengths.counted += static_cast<std::int64_t>(n);
  }
  return lengths;
}

struct Case {
  std::string name;  // the file's name, its extension the container's
  std::function<void(const fixtures::TempDir& dir, const fs::path& path)> make;
  bool vouched;  // whether the structure gives the length
};

// A 3-second tone encoded by the ffmpeg tool with options.
std::function<void(const fixtures::TempDir&, const fs::path&)> encoded(int rate, int channels,
                                                                       const std::string& options) {
  return [=](const fixtures::TempDir& dir, const fs::path& path) {
    const auto wav = dir / ("source-" + path.stem().string() + ".wav");
    fixtures::writeWav(wav, {rate, channels, 3 * rate + 77, fixtures::sine(440.0, rate, 0.5)},
                       fixtures::WavEncoding::Float32);
    fixtures::encode(wav, path, options);
  };
}

// The same, then changed by edit.
std::function<void(const fixtures::TempDir&, const fs::path&)> edited(
    std::function<void(const fixtures::TempDir&, const fs::path&)> make,
    std::function<void(Bytes&)> edit) {
  return [=](const fixtures::TempDir& dir, const fs::path& path) {
    make(dir, path);
    Bytes bytes = readAll(path);
    edit(bytes);
    writeAll(path, bytes);
  };
}

std::function<void(const fixtures::TempDir&, const fs::path&)> written(Bytes bytes) {
  return [=](const fixtures::TempDir&, const fs::path& path) { writeAll(path, bytes); };
}

void cutBy(Bytes& bytes, std::size_t count) { bytes.resize(bytes.size() - count); }

// The STREAMINFO total of a FLAC file whose STREAMINFO is its first block, set to 0.
void zeroFlacTotal(Bytes& bytes) {
  bytes[8 + 13] &= 0xF0;
  std::fill(bytes.begin() + 8 + 14, bytes.begin() + 8 + 18, 0);
}

// The frames from a third of the way through to two thirds of the way taken out, whole.
void spliceFlac(const fs::path& path) {
  const auto spans = fixtures::packetSpans(path);
  Bytes bytes = readAll(path);
  const auto from = static_cast<std::ptrdiff_t>(spans[spans.size() / 3].position);
  const auto to = static_cast<std::ptrdiff_t>(spans[2 * spans.size() / 3].position);
  bytes.erase(bytes.begin() + from, bytes.begin() + to);
  writeAll(path, bytes);
}

std::vector<Case> cases() {
  const auto wav16 = [](int rate, int channels) {
    return [=](const fixtures::TempDir&, const fs::path& path) {
      fixtures::writeWav(path, {rate, channels, 3 * rate + 5, fixtures::sine(440.0, rate, 0.5)},
                         fixtures::WavEncoding::Pcm16);
    };
  };
  const auto wavAs = [](fixtures::WavEncoding encoding, int channels, std::uint32_t mask) {
    return [=](const fixtures::TempDir&, const fs::path& path) {
      fixtures::writeWav(path, {48000, channels, 144011, fixtures::sine(440.0, 48000, 0.5), mask},
                         encoding);
    };
  };
  // A WAV whose last packet (32 KiB from the data's start) holds only 2 bytes, half a block.
  const auto halfBlockPacket = [](Bytes& bytes) {
    bytes.resize(find(bytes, "data") + 8 + 3 * 32768 + 2);
  };
  const Bytes junk{'j', 'u', 'n', 'k', 'y'};
  std::vector<Case> table = {
      {"pcm16-stereo.wav", wav16(44100, 2), true},
      {"pcm16-mono.wav", wav16(8000, 1), true},
      {"pcm24.wav", wavAs(fixtures::WavEncoding::Pcm24, 2, 0), true},
      {"float.wav", wavAs(fixtures::WavEncoding::Float32, 2, 0), true},
      {"pcm16-5.1.wav", wavAs(fixtures::WavEncoding::Pcm16Extensible, 6, 0x3F), true},
      {"cut-mid-block.wav", edited(wav16(44100, 2), [](Bytes& b) { cutBy(b, 3); }), true},
      {"cut-half-block-packet.wav", edited(wav16(44100, 2), halfBlockPacket), true},
      {"data-size-0.wav",
       edited(wav16(44100, 2),
              [](Bytes& b) {
                std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(find(b, "data") + 4), 4, 0);
              }),
       true},
      {"data-size-max.wav",
       edited(wav16(44100, 2),
              [](Bytes& b) {
                std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(find(b, "data") + 4), 4, 0xFF);
              }),
       true},
      {"data-size-max-cut.wav",
       edited(wav16(44100, 2),
              [](Bytes& b) {
                std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(find(b, "data") + 4), 4, 0xFF);
                cutBy(b, 1);
              }),
       true},
      {"odd-chunk-before.wav", written(handMadeWav(2, 24001, {{"odd ", junk}}, {})), true},
      {"chunk-after.wav", written(handMadeWav(2, 24001, {}, {{"LIST", junk}, {"id3 ", junk}})),
       true},
      {"stated-longer.wav", written(handMadeWav(2, 24001, {}, {}, 24001 * 4 + 4000)), true},
      {"second-data.wav", written(handMadeWav(2, 24001, {}, {{"data", Bytes(400, 1)}})), false},
      {"odd-data-then-chunk.wav",
       written(handMadeWav(1, 24001, {}, {{"LIST", junk}}, 24001 * 2 - 1)), false},
      {"rf64.wav", encoded(48000, 2, "-c:a pcm_s24le -rf64 always"), true},
      {"rf64-cut.wav",
       edited(encoded(48000, 2, "-c:a pcm_s16le -rf64 always"), [](Bytes& b) { cutBy(b, 1001); }),
       true},
      {"pcm16.w64", encoded(44100, 2, "-c:a pcm_s16le"), true},
      {"float-mono.w64", encoded(48000, 1, "-c:a pcm_f32le"), true},
      {"cut.w64", edited(encoded(44100, 2, "-c:a pcm_s24le"), [](Bytes& b) { cutBy(b, 5); }), true},
      {"pcm16.aiff", encoded(44100, 2, "-c:a pcm_s16be"), true},
      {"pcm24-5.1.aiff", encoded(48000, 6, "-c:a pcm_s24be"), true},
      {"cut.aiff", edited(encoded(44100, 2, "-c:a pcm_s16be"), [](Bytes& b) { cutBy(b, 7); }),
       true},
      {"fixed.flac", encoded(44100, 2, "-c:a flac"), true},
      {"fixed-1152-mono.flac", encoded(8000, 1, "-c:a flac -frame_size 1152"), true},
      {"fixed-24bit-5.1.flac", encoded(48000, 6, "-c:a flac -sample_fmt s32 -lpc_type cholesky"),
       true},
      {"fixed-576.flac", encoded(44100, 2, "-c:a flac -frame_size 576 -lpc_type none"), true},
      {"variable.flac", written(variableBlockFlac(2, {4096, 1000, 17, 4608, 3000, 1, 2500}, 44100)),
       true},
      {"variable-mono-long-blocks.flac",
       written(variableBlockFlac(1, {65535, 65535, 40000, 65535, 3}, 48000)), true},
      {"cut-mid-frame.flac",
       edited(encoded(44100, 2, "-c:a flac"), [](Bytes& b) { cutBy(b, 100); }), false},
      {"cut-variable.flac",
       edited(written(variableBlockFlac(2, {4096, 1000, 4096}, 44100)),
              [](Bytes& b) { cutBy(b, 9); }),
       false},
      {"id3v1-after.flac",
       edited(encoded(44100, 2, "-c:a flac"),
              [](Bytes& b) {
                Bytes tag(128, ' ');
                std::memcpy(tag.data(), "TAG", 3);
                b.insert(b.end(), tag.begin(), tag.end());
              }),
       false},
      {"junk-after.flac",
       edited(encoded(44100, 2, "-c:a flac"), [](Bytes& b) { b.insert(b.end(), 4000, 0); }), false},
      {"total-0.flac", edited(encoded(44100, 2, "-c:a flac"), zeroFlacTotal), false},
      {"frames-taken-out.flac",
       [](const fixtures::TempDir& dir, const fs::path& path) {
         encoded(44100, 2, "-c:a flac")(dir, path);
         spliceFlac(path);
       },
       false},
  };
  return table;
}

TEST(ContainerLength, IsThePacketCountWhereverTheStructureVouchesForIt) {
  fixtures::TempDir dir;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    c.make(dir, path);
    const Lengths lengths = lengthsOf(path);
    if (!c.vouched) {
      EXPECT_FALSE(lengths.fromContainer.has_value())
          << *lengths.fromContainer << " vs counted " << lengths.counted;
      continue;
    }
    ASSERT_TRUE(lengths.fromContainer.has_value()) << "counted " << lengths.counted;
    EXPECT_EQ(*lengths.fromContainer, lengths.counted);
    EXPECT_EQ(*lengths.fromContainer, decodedSamples(path));
  }
}

}  // namespace

// Opened for a measurement (LengthCount::Later), a long file whose structure gives its length
// has no count left to run beside: its parts are planned at open, with the counted length. An
// MP3's packets alone tell its length, so its count still waits to run beside the reading.
TEST(ContainerLength, ALongFileItVouchesForLeavesNoCountForLater) {
  fixtures::TempDir dir;
  const auto wav = dir / "long.wav";
  fixtures::writeWav(wav, {8000, 1, 31 * 8000 + 3, fixtures::sine(440.0, 8000, 0.5)});
  const auto flac = dir / "long.flac";
  fixtures::encode(wav, flac, "-c:a flac");
  const auto mp3 = dir / "long.mp3";
  fixtures::encode(wav, mp3, "-c:a libmp3lame -b:a 32k");
  for (const auto& [path, vouched] : {std::pair{wav, true}, {flac, true}, {mp3, false}}) {
    SCOPED_TRACE(path.filename().string());
    const Lengths lengths = lengthsOf(path);
    auto source = std::make_shared<engine::SourceFile>();
    ASSERT_EQ(source->open(path.string()), engine::Error::None);
    const auto opened = engine::openFfmpegDecoder(source, engine::LengthCount::Later);
    ASSERT_NE(opened.decoder, nullptr);
    EXPECT_EQ(opened.decoder->deferredCount() == nullptr, vouched);
    if (vouched) {
      EXPECT_EQ(opened.decoder->lengthFrames(), lengths.counted);
    }
  }
}
