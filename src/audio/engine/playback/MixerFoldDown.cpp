#include "MixerFoldDown.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

constexpr float kMinus3dB = 0.70710678f;

// The channel's speaker as the channel named it; anything unnamed counts as Other.
Speaker placeOf(const AudioFormat& format, std::size_t index) {
  return index < format.speakers.size() ? format.speakers[index] : Speaker::Other;
}

}  // namespace

MixerFoldDown::MixerFoldDown(const AudioFormat& format)
    : channels_(static_cast<std::size_t>(std::max(1, format.channels))),
      toLeft_(channels_, 0.0f),
      toRight_(channels_, 0.0f) {
  if (channels_ == 1) {
    toLeft_[0] = toRight_[0] = 1.0f;
    return;
  }
  for (std::size_t i = 0; i < channels_; ++i) {
    switch (channels_ == 2 ? (i == 0 ? Speaker::FrontLeft : Speaker::FrontRight)
                           : placeOf(format, i)) {
      case Speaker::FrontLeft: toLeft_[i] = 1.0f; break;
      case Speaker::FrontRight: toRight_[i] = 1.0f; break;
      case Speaker::FrontCenter: toLeft_[i] = toRight_[i] = kMinus3dB; break;
      case Speaker::SurroundLeft: toLeft_[i] = kMinus3dB; break;
      case Speaker::SurroundRight: toRight_[i] = kMinus3dB; break;
      case Speaker::LowFrequency: break;
      case Speaker::Unknown:
      case Speaker::Other: toLeft_[i] = toRight_[i] = 0.5f; break;
    }
  }
}

void MixerFoldDown::apply(const float* in, float* out, std::size_t frames) const {
  if (channels_ == 2) {
    if (in != out) std::memcpy(out, in, frames * 2 * sizeof(float));
    return;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = in + f * channels_;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t c = 0; c < channels_; ++c) {
      left += frame[c] * toLeft_[c];
      right += frame[c] * toRight_[c];
    }
    out[2 * f] = left;
    out[2 * f + 1] = right;
  }
}

}  // namespace engine
