// A digest of every decoded sample of a file's audio, through FFmpeg's decoders: two files
// whose digests match hold the same audio, sample for sample, in the same format, rate and
// channels. What a tag write is checked with where its packets cannot tell (AudioPackets.h),
// and what tests check the audio with (MurmurHash3, 128 bits: it finds accidental change, it
// is no defence against a chosen collision). Any thread, one file per call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tags {

using Digest = std::array<std::uint8_t, 16>;

struct DecodeChoice {
  // For an Ogg Opus file: decode as though the ID header's output gain were this (Q7.8 dB),
  // so that a copy whose header gain was rewritten decodes as the original did.
  std::optional<int> opusOutputGainQ78;
};

// The digest of path's best audio stream, decoded whole; nullopt with error set when the file
// cannot be opened or decoded to its end (a damaged frame counts as a failure here: a copy
// must decode as cleanly as its original).
std::optional<Digest> decodedDigest(const std::string& path, const DecodeChoice& choice,
                                    std::string& error);

}  // namespace tags
