// Capture from the PulseAudio sound server (or PipeWire's PulseAudio service) through
// libpulse. Why not SDL2, which plays our output: SDL can list monitors
// (SDL_HINT_AUDIO_INCLUDE_MONITORS) but names devices only by their description, which two
// devices may share and which is not what the server's own tools (pactl, parec) call them;
// and SDL keeps one server connection for the whole process, so a capture holding it would
// keep the output's recovery (RecoveringOutput), which reconnects by closing SDL's audio,
// from ever reconnecting. libpulse gives the server's names, each device's own rate, channel
// count and channel map, and a connection of the capture's own.
//
// Threads: each call makes its own connection with its own libpulse thread; a stream's
// callbacks run on that thread and only copy into the inbox.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaptureStream.h"

namespace engine {

// The capture devices the server offers, monitors of outputs included, in the server's
// order; empty when no server is reached.
std::optional<std::vector<CaptureDeviceInfo>> listPulseDevices();

// The device named name (CaptureDeviceInfo::name) or, for an empty name, the default input,
// as listed; empty when no server is reached or no device has that name. Sets reached.
std::optional<CaptureDeviceInfo> findPulseDevice(const std::string& name, bool& reached);

// device delivering float frames at its listed rate, channel count and channel map into
// inbox (the server converts if the device has changed since). Null when the server or the
// device cannot be reached. A CaptureOpener.
std::unique_ptr<CaptureStream> openPulseCapture(const CaptureDeviceInfo& device,
                                                CaptureInbox& inbox);

}  // namespace engine
