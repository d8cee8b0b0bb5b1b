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

// A sound device, which can be lost while it plays (the sound server restarts, the
// card is unplugged).
class Device : public Output {
 public:
  // Starts asking for sound; a device opens silent and does not call render before.
  virtual void start() = 0;
  // True once the device has stopped taking sound for good: it was removed, or
  // writing to it failed.
  virtual bool lost() const = 0;
};

// The default sound device at rate Hz, stereo float, not started; null when none opens.
std::unique_ptr<Device> openDevice(int rate, RenderFunction render);

}  // namespace engine
