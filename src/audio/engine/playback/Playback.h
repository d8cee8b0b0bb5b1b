// Playable channels: the output device (or a silent clock at the same pace), the
// mixer, positions as heard, and end syncs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/engine/Channel.h"

namespace engine::playback {

constexpr int kOutputRate = 48000;  // Hz, stereo float

// Starts the output: the default device, or a silent clock at the same pace when none
// opens. False with Error::NoDevice (the silent clock then runs) or AlreadyInitialised.
bool init();
// Stops the output and drops every voice. False with Error::NotInitialised, or Illegal
// from the mixing thread (which cannot stop itself; the voices are silenced only).
bool free();
bool isInitialised();

// On failure these set the thread's error code.
bool play(const std::shared_ptr<Channel>& channel, bool restart);
void stop(Channel& channel);
bool isPlaying(const Channel& channel);
// The frame being heard now: the read position less what waits in the mixer's and
// the device's buffers.
std::int64_t heardPosition(Channel& channel);
bool setPosition(Channel& channel, std::int64_t frame);
// Peaks of what is being heard on the 32768 scale.
bool heardLevel(Channel& channel, std::uint32_t& level);
// An end sync: run(sync) on the decode-ahead thread when the decoder reaches channel's end.
// Returns the sync's handle, 0 on failure.
std::uint32_t addEndSync(const std::shared_ptr<Channel>& channel,
                         std::function<void(std::uint32_t sync)> run);
// The channel is being freed: take it out of the mix and drop its syncs.
void release(Channel& channel);

}  // namespace engine::playback
