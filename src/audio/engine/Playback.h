// Playable channels: the output device (or a silent clock at the same pace), the
// mixer, positions as heard, and end syncs.
#pragma once

#include <cstdint>
#include <memory>

#include "../BASS.h"
#include "Channel.h"

namespace engine::playback {

constexpr int kOutputRate = 48000;  // Hz, stereo float

// BASS_Init / BASS_Free. These set the thread's error code.
BOOL init(int device, DWORD freq, DWORD flags, void* window, const void* clsid);
BOOL free();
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
bool heardLevel(Channel& channel, DWORD& level);
// An end sync, run on the decode-ahead thread when channel (known to the caller as handle)
// reaches its end; returns the sync's handle, 0 on failure.
HSYNC addEndSync(const std::shared_ptr<Channel>& channel, DWORD handle, SYNCPROC* proc, void* user,
                 QWORD param);
// The channel is being freed: take it out of the mix and drop its syncs.
void release(Channel& channel);

}  // namespace engine::playback
