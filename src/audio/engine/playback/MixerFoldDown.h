// Any channel layout to stereo for the mixer: mono to both sides, stereo as is,
// more channels folded down with the usual coefficients (centre and surrounds at
// -3 dB to their side, the low-frequency channel left out).
#pragma once

#include <cstddef>
#include <vector>

#include "audio/engine/decode/Decoder.h"

namespace engine {

class MixerFoldDown {
 public:
  explicit MixerFoldDown(const AudioFormat& format);
  bool isStereo() const { return channels_ == 2; }
  // frames interleaved frames of the source layout in, stereo frames out (out may
  // not alias in unless the source is stereo).
  void apply(const float* in, float* out, std::size_t frames) const;

 private:
  std::size_t channels_;
  std::vector<float> toLeft_;  // one gain per source channel
  std::vector<float> toRight_;
};

}  // namespace engine
