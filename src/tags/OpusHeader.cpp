/*
 * Reads and patches the output gain by loading the file's whole first Ogg page into memory.
 * Reading and writing share one page loader, which checks the page's framing and the packet's
 * signature before either touches the gain bytes. A write changes the gain in the loaded page,
 * computes the checksum over the result and puts the page back at offset 0 with its length
 * unchanged, so nothing after it moves.
 */
#include "OpusHeader.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tags {

namespace {

constexpr std::size_t kPageHeaderBytes = 27;  // RFC 3533 section 6, before the segment table
constexpr std::size_t kCrcOffset = 22;
constexpr std::size_t kSegmentCountOffset = 26;
constexpr std::uint8_t kBeginningOfStream = 0x02;
constexpr std::size_t kOutputGainOffset = 16;  // in the ID header packet, RFC 7845 section 5.1
constexpr std::size_t kIdHeaderMinBytes = 19;

// Built once, on first use; C++ makes the initialisation of a local static thread-safe. Each entry
// is its index pushed through eight shift-and-xor steps from the top byte: index 1 reaches the top
// bit after seven shifts, and the eighth leaves 0x04c11db7.
const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      entries[i] = r;
    }
    return entries;
  }();
  return table;
}

// The first page of the file open on fd, whole, and where its ID header packet starts; empty
// with error set when it is not an Opus ID header alone on a beginning-of-stream page.
struct FirstPage {
  std::vector<std::uint8_t> bytes;
  std::size_t packetOffset = 0;
};

std::optional<FirstPage> readFirstPage(int fd, std::string& error) {
  // Enough for the fixed header and the longest segment table, whose count is one byte. The body's
  // length is known only once that table is summed, so the page is read again whole below.
  std::vector<std::uint8_t> page(kPageHeaderBytes + 255);
  const ssize_t got = ::pread(fd, page.data(), page.size(), 0);
  if (got < 0) {
    error = std::string("cannot read the Opus header: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (static_cast<std::size_t>(got) < kPageHeaderBytes || std::memcmp(page.data(), "OggS", 4) ||
      !(page[5] & kBeginningOfStream)) {
    error = "not an Ogg stream's first page";
    return std::nullopt;
  }
  const std::size_t segments = page[kSegmentCountOffset];
  if (static_cast<std::size_t>(got) < kPageHeaderBytes + segments) {
    error = "the first Ogg page is cut short";
    return std::nullopt;
  }
  std::size_t bodyBytes = 0;
  // The body is as long as its lacing values add up to: a single value of 19 gives a packet at
  // offset 28 and a page of 47 bytes, while 255 followed by 10 is one packet of 265 bytes.
  for (std::size_t i = 0; i < segments; ++i) {
    const std::uint8_t lacing = page[kPageHeaderBytes + i];
    bodyBytes += lacing;
    // A lacing value under 255 ends a packet: the ID header must be the page's only one.
    if (lacing < 255 && i + 1 != segments) {
      error = "the Opus ID header does not stand alone on its page";
      return std::nullopt;
    }
  }
  FirstPage first;
  first.packetOffset = kPageHeaderBytes + segments;
  first.bytes.resize(first.packetOffset + bodyBytes);
  const ssize_t whole = ::pread(fd, first.bytes.data(), first.bytes.size(), 0);
  if (whole != static_cast<ssize_t>(first.bytes.size())) {
    error = "the first Ogg page is cut short";
    return std::nullopt;
  }
  // The minimum length also keeps the two gain bytes, at 16 and 17 of the packet, inside the
  // buffer for both callers.
  if (bodyBytes < kIdHeaderMinBytes ||
      std::memcmp(first.bytes.data() + first.packetOffset, "OpusHead", 8) != 0) {
    error = "not an Ogg Opus file (no OpusHead packet)";
    return std::nullopt;
  }
  return first;
}

}  // namespace

std::uint32_t oggCrc(const std::uint8_t* bytes, std::size_t size) {
  const auto& table = crcTable();
  std::uint32_t crc = 0;
  // The index stays within the table: the top byte of a 32-bit value, xored with one byte, is at
  // most 255.
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ bytes[i]];
  return crc;
}

std::optional<int> opusOutputGain(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open the file: ") + std::strerror(errno);
    return std::nullopt;
  }
  const auto page = readFirstPage(fd, error);
  ::close(fd);
  if (!page) return std::nullopt;
  const std::uint8_t* gain = page->bytes.data() + page->packetOffset + kOutputGainOffset;
  // The cast to 16 bits brings back the sign: bytes 0x00 0xfd make 0xfd00, which reads as -768, or
  // -3 dB.
  return static_cast<std::int16_t>(gain[0] | (gain[1] << 8));
}

bool setOpusOutputGain(const std::string& path, int gainQ78, std::string& error) {
  if (gainQ78 < -32768 || gainQ78 > 32767) {
    error = "the output gain does not fit the header's 16 bits";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open the copy: ") + std::strerror(errno);
    return false;
  }
  auto page = readFirstPage(fd, error);
  bool written = false;
  if (page) {
    std::uint8_t* gain = page->bytes.data() + page->packetOffset + kOutputGainOffset;
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(gainQ78));
    gain[0] = static_cast<std::uint8_t>(bits & 0xff);
    gain[1] = static_cast<std::uint8_t>(bits >> 8);
    // The checksum covers the new gain and counts its own field as zero, so the gain goes in first
    // and the old checksum is cleared before the sum is taken. It is then stored lowest byte
    // first.
    std::memset(page->bytes.data() + kCrcOffset, 0, 4);
    const std::uint32_t crc = oggCrc(page->bytes.data(), page->bytes.size());
    for (int i = 0; i < 4; ++i)
      page->bytes[kCrcOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    written = ::pwrite(fd, page->bytes.data(), page->bytes.size(), 0) ==
              static_cast<ssize_t>(page->bytes.size());
    if (!written) error = std::string("cannot write the Opus header: ") + std::strerror(errno);
  }
  // Closing can report a write error that pwrite did not. An earlier failure keeps its own
  // message, so this one is recorded only when all went well until here.
  if (::close(fd) != 0 && written) {
    error = std::string("cannot write the Opus header: ") + std::strerror(errno);
    written = false;
  }
  return written;
}

}  // namespace tags
