#include "PcmChunks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "ContainerBytes.h"

namespace engine {

namespace {

// Chunks walked at most; a file of more is left to the packet count.
constexpr int kMaxChunks = 4096;
// A data end the demuxer never reaches: it reads to the file's end.
constexpr std::int64_t kToTheEnd = std::numeric_limits<std::int64_t>::max();

bool isId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// What a walk over a file's chunks found of its audio: where the data starts and where the
// demuxer stops reading it (its stated end), and how many data chunks there were.
struct DataChunk {
  int count = 0;
  std::int64_t start = 0;  // bytes from the file's start
  std::int64_t end = 0;    // the stated end, kToTheEnd for "to the file's end"
};

// The bytes read from the data's start: the stated size, cut to what the file holds. When
// chunks follow the data, the demuxer looks among them for another data chunk once the data
// is read; the walk has seen them all (only one data chunk), but only from an even offset does
// the demuxer's search step through the same chunks as the walk did.
std::optional<std::int64_t> bytesOf(const DataChunk& data, std::int64_t fileSize,
                                    std::int64_t alignment) {
  if (data.count != 1 || data.start > fileSize) return std::nullopt;
  if (data.end < fileSize && data.end % alignment != 0) return std::nullopt;
  return std::min(data.end, fileSize) - data.start;
}

// RIFF and RF64, as FFmpeg's WAV demuxer reads them: chunks at even offsets; the walk stops
// where the next chunk would start at the file's end or beyond, and at a data chunk of size
// 0 (the audio runs to the end). RF64 takes the data's size from its ds64 chunk.
std::optional<std::int64_t> wavAudioBytes(const SourceFile& file) {
  const std::int64_t fileSize = file.size();
  unsigned char head[36];
  if (!readExactly(file, head, 12, 0) || !isId(head + 8, "WAVE")) return std::nullopt;
  const bool rf64 = isId(head, "RF64");
  if (!rf64 && !isId(head, "RIFF")) return std::nullopt;  // RIFX: big-endian, left alone
  std::int64_t position = 12;
  std::uint64_t rf64DataSize = 0;
  if (rf64) {
    if (!readExactly(file, head, 36, 12) || !isId(head, "ds64")) return std::nullopt;
    const std::uint32_t size = littleEndian32(head + 4);
    rf64DataSize = littleEndian64(head + 16);
    if (size < 24 || rf64DataSize == 0 || rf64DataSize > (std::uint64_t{1} << 60)) {
      return std::nullopt;
    }
    position = 20 + std::int64_t{size};
  }
  DataChunk data;
  for (int chunks = 0;; ++chunks) {
    if (chunks == kMaxChunks) return std::nullopt;
    unsigned char header[8];
    if (!readExactly(file, header, 8, position)) break;  // the file ends: the walk too
    const std::uint32_t size = littleEndian32(header + 4);
    std::int64_t next = position + 8 + std::int64_t{size};
    if (isId(header, "SMV0")) return std::nullopt;
    if (isId(header, "data")) {
      ++data.count;
      data.start = position + 8;
      if (rf64) {
        next = data.end = data.start + static_cast<std::int64_t>(rf64DataSize);
      } else if (size == 0 || size == 0xFFFFFFFF) {
        data.end = kToTheEnd;
        break;  // the demuxer reads to the end and looks no further
      } else {
        data.end = next;
      }
    }
    if (next >= fileSize) break;
    position = next + (next & 1);
  }
  return bytesOf(data, fileSize, 2);
}

// Sony Wave64, as FFmpeg reads it: 16-byte GUIDs, 64-bit sizes that count their own 24-byte
// header, chunks at offsets aligned to 8, the data chunk's end unaligned.
std::optional<std::int64_t> wave64AudioBytes(const SourceFile& file) {
  // The GUIDs' first four bytes name them; the rest is the same for every chunk but riff.
  static constexpr std::array<unsigned char, 12> kTail = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                          0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  static constexpr std::array<unsigned char, 12> kRiffTail = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                              0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  const auto named = [](const unsigned char* guid, const char* id,
                        const std::array<unsigned char, 12>& tail) {
    return isId(guid, id) && std::memcmp(guid + 4, tail.data(), tail.size()) == 0;
  };
  const std::int64_t fileSize = file.size();
  unsigned char head[40];
  if (!readExactly(file, head, 40, 0) || !named(head, "riff", kRiffTail) ||
      !named(head + 24, "wave", kTail)) {
    return std::nullopt;
  }
  DataChunk data;
  std::int64_t position = 40;
  for (int chunks = 0;; ++chunks) {
    if (chunks == kMaxChunks) return std::nullopt;
    unsigned char header[24];
    if (!readExactly(file, header, 24, position)) break;
    const std::uint64_t size = littleEndian64(header + 16);
    if (size <= 24 || size > (std::uint64_t{1} << 60)) break;  // where FFmpeg's search stops
    if (named(header, "data", kTail)) {
      ++data.count;
      data.start = position + 24;
      data.end = position + static_cast<std::int64_t>(size);
      position = data.end;
    } else {
      position += static_cast<std::int64_t>((size + 7) & ~std::uint64_t{7});
    }
  }
  return bytesOf(data, fileSize, 8);
}

// AIFF and AIFF-C, as FFmpeg reads them: chunks within the FORM's stated size, odd sizes
// padded; the sound data starts after the SSND chunk's offset and block size fields plus
// the offset, and ends where the chunk does. The demuxer stops at a COMM chunk that follows
// the sound data, and never looks for more data once it is read.
std::optional<std::int64_t> aiffAudioBytes(const SourceFile& file) {
  const std::int64_t fileSize = file.size();
  unsigned char head[12];
  if (!readExactly(file, head, 12, 0) || !isId(head, "FORM") ||
      (!isId(head + 8, "AIFF") && !isId(head + 8, "AIFC"))) {
    return std::nullopt;
  }
  std::int64_t left = std::int64_t{bigEndian32(head + 4)} - 4;  // bytes of chunks in the FORM
  std::int64_t position = 12;
  DataChunk data;
  bool common = false;
  for (int chunks = 0; left > 0; ++chunks) {
    if (chunks == kMaxChunks) return std::nullopt;
    unsigned char header[16];
    if (!readExactly(file, header, 8, position)) break;
    const std::uint32_t size = bigEndian32(header + 4);
    if (size > 0x7FFFFFFF || littleEndian32(header) == 0) return std::nullopt;
    left -= std::int64_t{size} + 8;
    if (isId(header, "SSND")) {
      if (size < 8 || !readExactly(file, header + 8, 4, position + 8)) return std::nullopt;
      ++data.count;
      data.start = position + 16 + std::int64_t{bigEndian32(header + 8)};
      data.end = position + 8 + std::int64_t{size};
    } else if (isId(header, "COMM")) {
      common = true;
      if (data.count > 0) break;
    }
    position += 8 + std::int64_t{size};
    if ((size & 1) != 0) {
      ++position;
      --left;
    }
  }
  if (!common) return std::nullopt;
  if (data.count != 1 || data.start > std::min(data.end, fileSize)) return std::nullopt;
  return std::min(data.end, fileSize) - data.start;
}

}  // namespace

std::optional<std::int64_t> pcmAudioBytes(const SourceFile& file, PcmContainer container) {
  switch (container) {
    case PcmContainer::Wav: return wavAudioBytes(file);
    case PcmContainer::Wave64: return wave64AudioBytes(file);
    case PcmContainer::Aiff: return aiffAudioBytes(file);
  }
  return std::nullopt;
}

}  // namespace engine
