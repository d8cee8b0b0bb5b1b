#include "FlacFrames.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ContainerBytes.h"

extern "C" {
#include <libavutil/crc.h>
}

namespace engine {

namespace {

// Metadata blocks walked at most before the first frame.
constexpr int kMaxMetadataBlocks = 1024;
// The most bytes read from the file's end to find its last frame: a frame of FLAC's largest
// block (65535 samples) of eight 32-bit channels stored verbatim is about 2.2 MB.
constexpr std::int64_t kMaxTailBytes = 4 * 1024 * 1024;
// A frame header's most bytes: sync and codes (4), the coded number (7), block size (2),
// sample rate (2), CRC-8 (1).
constexpr std::size_t kMaxFrameHeaderBytes = 16;

struct StreamInfo {
  int minBlockSize = 0;            // samples
  int maxBlockSize = 0;            // samples
  std::int64_t minFrameBytes = 0;  // bytes; the encoder may leave it 0, unrecorded
  std::int64_t maxFrameBytes = 0;  // bytes; the encoder may leave it 0, unrecorded
  int sampleRate = 0;              // Hz
  int channels = 0;
  int bitsPerSample = 0;
  std::int64_t totalSamples = 0;  // per channel; 0 when the encoder did not know it
};

struct FrameHeader {
  bool variableBlockSize = false;  // the number counts samples, else frames
  std::int64_t number = 0;
  int blockSize = 0;  // samples
};

// STREAMINFO, which must be the first metadata block, right after "fLaC".
bool readStreamInfo(const SourceFile& file, StreamInfo& info) {
  unsigned char b[42];
  if (!readExactly(file, b, sizeof b, 0) || std::memcmp(b, "fLaC", 4) != 0) return false;
  const int type = b[4] & 0x7F;
  const std::uint32_t length = std::uint32_t{b[5]} << 16 | std::uint32_t{b[6]} << 8 | b[7];
  if (type != 0 || length < 34) return false;
  const unsigned char* s = b + 8;
  info.minBlockSize = s[0] << 8 | s[1];
  info.maxBlockSize = s[2] << 8 | s[3];
  info.minFrameBytes = std::int64_t{s[4]} << 16 | std::int64_t{s[5]} << 8 | s[6];
  info.maxFrameBytes = std::int64_t{s[7]} << 16 | std::int64_t{s[8]} << 8 | s[9];
  info.sampleRate = s[10] << 12 | s[11] << 4 | s[12] >> 4;
  info.channels = ((s[12] >> 1) & 0x07) + 1;
  info.bitsPerSample = ((s[12] & 0x01) << 4 | s[13] >> 4) + 1;
  info.totalSamples = std::int64_t{s[13] & 0x0F} << 32 | std::int64_t{bigEndian32(s + 14)};
  return info.sampleRate > 0 && info.maxBlockSize >= 16;
}

// Where the first frame starts: after the last metadata block.
std::optional<std::int64_t> firstFrameOffset(const SourceFile& file) {
  std::int64_t position = 4;
  for (int blocks = 0; blocks < kMaxMetadataBlocks; ++blocks) {
    unsigned char b[4];
    if (!readExactly(file, b, sizeof b, position)) return std::nullopt;
    position += 4 + (std::int64_t{b[1]} << 16 | std::int64_t{b[2]} << 8 | b[3]);
    if ((b[0] & 0x80) != 0) return position;
  }
  return std::nullopt;
}

// The frame header at p (bytes available: size), checked by its CRC-8 and against
// STREAMINFO (the same channels, sample rate and sample size wherever the header names them).
bool parseFrameHeader(const unsigned char* p, std::size_t size, const StreamInfo& info,
                      FrameHeader& header) {
  if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  header.variableBlockSize = (p[1] & 0x01) != 0;
  const int blockCode = p[2] >> 4;
  const int rateCode = p[2] & 0x0F;
  const int channelCode = p[3] >> 4;
  const int sizeCode = (p[3] >> 1) & 0x07;
  if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 0x01) != 0) {
    return false;
  }
  // The number, coded as UTF-8 codes a character, extended to 36 bits (7 bytes).
  std::size_t at = 4;
  const unsigned char lead = p[at++];
  int more = 0;
  std::int64_t number = 0;
  if (lead < 0x80) {
    number = lead;
  } else if (lead >= 0xC0 && lead < 0xFE) {
    while ((lead << (more + 1) & 0x80) != 0) ++more;
    number = lead & (0x3F >> more);
  } else if (lead == 0xFE) {
    more = 6;
  } else {
    return false;
  }
  if (more > (header.variableBlockSize ? 6 : 5) || at + more + 5 > size) return false;
  for (int i = 0; i < more; ++i) {
    if ((p[at] & 0xC0) != 0x80) return false;
    number = number << 6 | (p[at++] & 0x3F);
  }
  header.number = number;
  if (blockCode == 1) {
    header.blockSize = 192;
  } else if (blockCode <= 5) {
    header.blockSize = 576 << (blockCode - 2);
  } else if (blockCode == 6) {
    header.blockSize = p[at++] + 1;
  } else if (blockCode == 7) {
    header.blockSize = (p[at] << 8 | p[at + 1]) + 1;
    at += 2;
  } else {
    header.blockSize = 256 << (blockCode - 8);
  }
  static constexpr int kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                     22050, 24000, 32000,  44100,  48000, 96000};
  int rate = rateCode < 12 ? kRates[rateCode] : 0;
  if (rateCode == 12) rate = p[at++] * 1000;
  if (rateCode == 13 || rateCode == 14) {
    rate = (p[at] << 8 | p[at + 1]) * (rateCode == 14 ? 10 : 1);
    at += 2;
  }
  static constexpr int kSampleBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  const int channels = channelCode < 8 ? channelCode + 1 : 2;
  if ((rateCode != 0 && rate != info.sampleRate) || channels != info.channels ||
      (sizeCode != 0 && kSampleBits[sizeCode] != info.bitsPerSample)) {
    return false;
  }
  // Over the header and its CRC-8 together, a CRC of 0 is the CRC-8 holding.
  return av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, p, at + 1) == 0;
}

// Whether the bytes from a frame header on are one whole frame: its CRC-16 (the last two
// bytes) holds over everything before it, so the CRC over all is 0.
bool isWholeFrame(const unsigned char* frame, std::size_t bytes) {
  if (bytes < 8) return false;
  return av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, frame, bytes) == 0;
}

}  // namespace

// Why the agreement vouches for the length. The encoder writes STREAMINFO's total once it has
// encoded every sample, and numbers each frame by where it starts in the stream (its first
// sample, or its place in a stream of one block size). A last frame that is whole (its CRC-16
// holds) and ends exactly at the file's end, whose end is the stated total, and a first frame
// at sample 0 right after the metadata, say that the file holds the stream from its start to
// the end the encoder wrote, nothing before it and nothing after it; FFmpeg's FLAC demuxer
// times each packet by these same numbers, so its packets span exactly that. A frame damaged
// in between keeps its place: the decoder passes over it as silence of its length.
std::optional<std::int64_t> flacFramesFromStructure(const SourceFile& file) {
  StreamInfo info;
  if (!readStreamInfo(file, info) || info.totalSamples == 0) return std::nullopt;
  const auto firstOffset = firstFrameOffset(file);
  const std::int64_t fileSize = file.size();
  if (!firstOffset || *firstOffset >= fileSize) return std::nullopt;

  unsigned char first[kMaxFrameHeaderBytes];
  const std::size_t firstBytes =
      static_cast<std::size_t>(std::min<std::int64_t>(sizeof first, fileSize - *firstOffset));
  FrameHeader firstHeader;
  if (!readExactly(file, first, firstBytes, *firstOffset) ||
      !parseFrameHeader(first, firstBytes, info, firstHeader) || firstHeader.number != 0) {
    return std::nullopt;
  }
  const bool variable = firstHeader.variableBlockSize;
  // A stream of one block size numbers its frames; every frame but the last holds that many.
  if (!variable && info.minBlockSize != info.maxBlockSize) return std::nullopt;

  // The last frame lies within the largest frame's size of the end: STREAMINFO's when it gives
  // one, else that of a block stored verbatim.
  const std::int64_t largestFrame =
      info.maxFrameBytes > 0
          ? info.maxFrameBytes
          : kMaxFrameHeaderBytes + 2 +
                std::int64_t{info.maxBlockSize} * info.channels * (info.bitsPerSample + 1) / 8 +
                info.channels;
  if (largestFrame > kMaxTailBytes) return std::nullopt;
  const std::int64_t tailStart = std::max(*firstOffset, fileSize - largestFrame);
  std::vector<unsigned char> tail(static_cast<std::size_t>(fileSize - tailStart));
  if (!readExactly(file, tail.data(), tail.size(), tailStart)) return std::nullopt;
  // From the end back: with a CRC that starts from 0, the CRC over several whole frames in a
  // row is 0 too, so the header nearest the end whose CRC-16 holds to the end is the last.
  std::size_t lastAt = tail.size();
  FrameHeader last;
  for (std::size_t at = tail.size() - std::min<std::size_t>(tail.size(), 8);; --at) {
    if (tail[at] == 0xFF && parseFrameHeader(&tail[at], tail.size() - at, info, last) &&
        last.variableBlockSize == variable && isWholeFrame(&tail[at], tail.size() - at)) {
      lastAt = at;
      break;
    }
    if (at == 0) return std::nullopt;
  }
  const auto startOf = [&](const FrameHeader& frame) {
    return variable ? frame.number : frame.number * info.maxBlockSize;
  };
  if (!variable && last.blockSize > info.maxBlockSize) return std::nullopt;
  const std::int64_t end = startOf(last) + last.blockSize;
  if (end != info.totalSamples) return std::nullopt;
  // The frame before the last, when it lies in what was read, must end where the last starts.
  for (std::size_t at = lastAt; at-- > 0;) {
    FrameHeader before;
    if (tail[at] == 0xFF && parseFrameHeader(&tail[at], lastAt - at, info, before) &&
        before.variableBlockSize == variable && isWholeFrame(&tail[at], lastAt - at)) {
      if (startOf(before) + before.blockSize != startOf(last)) return std::nullopt;
      break;
    }
  }
  // Frames taken out of the middle would leave fewer bytes than the stream's frames fill at
  // the smallest frame size STREAMINFO states (for a fixed block size, where their number is
  // known): a bound, not a proof, since frames in between are not read.
  if (!variable && info.minFrameBytes > 0) {
    const std::int64_t frames = (info.totalSamples + info.maxBlockSize - 1) / info.maxBlockSize;
    if (fileSize - *firstOffset < frames * info.minFrameBytes) return std::nullopt;
  }
  return end;
}

}  // namespace engine
