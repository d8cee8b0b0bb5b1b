// Fixed-size reads of a file's structure (chunk headers, frame headers) by offset, for the
// lengths worked out from a container's own structure (PcmChunks, FlacFrames).
//
// Threads: any; reads the open file by offset only (SourceFile).
#pragma once

#include <cstddef>
#include <cstdint>

#include "SourceFile.h"

namespace engine {

// Reads exactly size bytes at offset into buffer; false when the file ends before them or
// cannot be read.
inline bool readExactly(const SourceFile& file, void* buffer, std::size_t size,
                        std::int64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    if (offset < 0) return false;
    const long long n = file.readAt(out, size, offset);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

inline std::uint32_t littleEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::uint64_t littleEndian64(const unsigned char* p) {
  return std::uint64_t{littleEndian32(p)} | std::uint64_t{littleEndian32(p + 4)} << 32;
}

inline std::uint32_t bigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

}  // namespace engine
