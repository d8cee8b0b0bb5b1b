// The live captures the interface has handed out, for the engine's own files (the C
// interface of recording and the loudness add-on, which measures captures as it measures
// channels); nothing outside src/audio/engine includes this.
#pragma once

#include <cstdint>
#include <memory>

#include "LiveCapture.h"
#include "audio/engine/HandleTable.h"

namespace engine {

HandleTable<LiveCapture>& captureTable();

// The capture behind handle, or null; sets no error, as callers first look for a channel.
std::shared_ptr<LiveCapture> findCapture(std::uint32_t handle);

}  // namespace engine
