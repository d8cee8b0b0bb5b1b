// Where mixed audio goes: the sound device, or a silent clock at the same pace when
// no device opens. Either one calls render from its own thread (the mixing thread)
// for each block of output frames.
#pragma once

#include <functional>
#include <memory>

namespace engine {

// Fills frames stereo float frames (interleaved) at the output rate.
using RenderFunction = std::function<void(float* out, int frames)>;

class Output {
 public:
  virtual ~Output() = default;  // stops output and joins its thread
  // Frames rendered ahead of what is being heard: the device's buffer.
  virtual int bufferedFrames() const = 0;
};

// The default sound device at rate Hz, stereo float; null when none opens.
std::unique_ptr<Output> openDeviceOutput(int rate, RenderFunction render);

}  // namespace engine
