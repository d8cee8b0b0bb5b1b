// Playable channels: the output device (or a silent clock at the same pace), the
// mixer, positions as heard, and end syncs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/BASS.h"
#include "audio/engine/Channel.h"

namespace engine::playback {

constexpr int kOutputRate = BASS_OUTPUT_RATE;  // Hz, stereo float

// Starts the output: the default device, or a silent clock at the same pace when none
// opens. False with Error::NoDevice (the silent clock then runs) or AlreadyInitialised.
bool init();
// Stops the output and drops every voice. False with Error::NotInitialised. Never from
// inside an end sync (see freeFromEndSync).
bool free();
bool isInitialised();

// The calls of a user's thread. On failure these set the thread's error code.
bool play(const std::shared_ptr<Channel>& channel, bool restart);
void stop(Channel& channel);
bool isPlaying(const Channel& channel);
// The frame being heard now: the read position less what waits in the mixer's and
// the device's buffers.
std::int64_t heardPosition(Channel& channel);
// A user's move (even to the very end, which is a new end for the syncs): replaces what
// was queued and shows at once.
bool setPosition(Channel& channel, std::int64_t frame);
// Peaks of what is being heard on the 32768 scale.
bool heardLevel(Channel& channel, std::uint32_t& level);
// An end sync: run(sync) on the decode-ahead thread when the decoder reaches channel's end.
// Returns the sync's handle, 0 on failure.
std::uint32_t addEndSync(const std::shared_ptr<Channel>& channel,
                         std::function<void(std::uint32_t sync)> run);
// The channel is being freed: take it out of the mix and drop its syncs.
void release(Channel& channel);

// The calls made from inside an end sync, on the decode-ahead thread while it runs the
// syncs of one channel. The caller of the sync knows which channel that is and calls these
// in place of the ones above.
//
// For the channel whose end it is: the end's frames, decoded ahead, are still to be heard,
// so what these change starts right after them, without a gap.
// Playback goes on from frame after the end. False if frame lies beyond the end.
bool setPositionAfterEnd(Channel& channel, std::int64_t frame);
// With restart, playback goes on from the start after the end. Error::BadPosition on failure.
bool playAfterEnd(const std::shared_ptr<Channel>& channel, bool restart);
// Playback stops once the end's frames have been heard, whatever the syncs move.
void stopAtEnd(Channel& channel);
// For another channel than the one whose end it is: as play(), but the first frames are
// decoded by the decode-ahead thread (this one) at its next round rather than by the call.
// A move or a stop of another channel needs no entry of its own: setPosition() and stop().
bool playFromAnotherEndSync(const std::shared_ptr<Channel>& channel, bool restart);
// The decode-ahead thread cannot join itself: every voice is silenced and dropped, the
// output runs on. Always false, with Error::Illegal.
bool freeFromEndSync();

}  // namespace engine::playback
