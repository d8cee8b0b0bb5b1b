// A digest of a run of decoded frames (an FNV-1a hash over the samples' 32-bit patterns): where a
// later part of a file joins the part before, the two decoders' frames before the join must be the
// same, or the later part's frames are not where reading straight through puts them (a
// damaged packet dropped before the join shifts what follows).
//
// Digital silence proves nothing: two decoders agree on zeros wherever they stand, so a join is
// only taken when the compared frames hold some sound (heardSomething()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine {

class FrameDigest {
 public:
  void add(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, samples + i, sizeof bits);
      value_ = (value_ ^ bits) * 0x100000001b3u;
      heard_ |= (bits & 0x7fffffffu) != 0;  // anything but +0 and -0
    }
  }
  std::uint64_t value() const { return value_; }
  // Whether any sample added was other than zero.
  bool heardSomething() const { return heard_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325u;
  bool heard_ = false;
};

// Two digests of the frames before a join that prove the frames after it come from the same
// place: equal, and over frames that were not all silence.
inline bool joinsAlike(const FrameDigest& before, const FrameDigest& after) {
  return before.heardSomething() && before.value() == after.value();
}

// Frames compared before a join: the last quarter second, in frames of rate Hz. Long enough
// that a pause in the sound seldom covers it all; short enough to lie within the later part's
// half second of warm-up after its decoder's own run-in (LaterPart).
inline std::int64_t joinCheckFrames(int rate) { return rate / 4; }

// Adds to digest the frames of a piece (first frame at frame `at`, count frames of channels
// samples) that lie in [from, to).
inline void addFramesWithin(FrameDigest& digest, const float* piece, std::int64_t at,
                            std::size_t count, std::size_t channels, std::int64_t from,
                            std::int64_t to) {
  const std::int64_t begin = at > from ? at : from;
  const std::int64_t pieceEnd = at + static_cast<std::int64_t>(count);
  const std::int64_t end = pieceEnd < to ? pieceEnd : to;
  if (begin >= end) return;
  digest.add(piece + static_cast<std::size_t>(begin - at) * channels,
             static_cast<std::size_t>(end - begin) * channels);
}

}  // namespace engine
