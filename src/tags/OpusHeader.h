// The output gain of an Ogg Opus file's ID header, read and rewritten in place: libavformat
// cannot rewrite it and TagLib leaves the header page alone. RFC 7845 section 3 puts the ID
// header alone on the stream's first page; section 5.1 puts the output gain at its bytes 16
// and 17, a signed Q7.8 dB value, little-endian. A rewrite sets the page's CRC again (RFC 3533
// section 6: CRC-32, polynomial 0x04c11db7, over the page with its CRC field zeroed). Any
// thread, one file per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tags {

// The Ogg page checksum of size bytes (RFC 3533: direct, not reflected, initial value 0).
std::uint32_t oggCrc(const std::uint8_t* bytes, std::size_t size);

// The ID header's output gain of the Ogg Opus file at path, in Q7.8 dB (256 = +1 dB);
// nullopt with error set when the file does not begin with an Opus ID header page.
std::optional<int> opusOutputGain(const std::string& path, std::string& error);

// Writes gainQ78 (Q7.8 dB, -32768 to 32767) into the ID header of the Ogg Opus file at path
// and sets its page's CRC. False with error set when the first page is not an Opus ID header
// alone on its page, or the write fails; the file is then as it was or, after a failed
// write, must be thrown away (it is only ever a copy).
bool setOpusOutputGain(const std::string& path, int gainQ78, std::string& error);

}  // namespace tags
