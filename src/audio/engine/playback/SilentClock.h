// Output without a device: a thread that asks for a block of frames at the pace a
// device would and throws the sound away, so playback still advances in time.
#pragma once

#include <memory>

#include "Output.h"

namespace engine {

// rate in Hz; blockFrames per render call.
std::unique_ptr<Output> startSilentClock(int rate, int blockFrames, RenderFunction render);

}  // namespace engine
