// Something that sees every frame read from a channel (the loudness measurement).
#pragma once

#include <cstddef>

namespace engine {

class SampleTap {
 public:
  virtual ~SampleTap() = default;
  // frames interleaved float frames in the channel's format, full scale 1.0, in read order.
  virtual void process(const float* frames, std::size_t frameCount) = 0;
};

}  // namespace engine
