// What the channel calls of the C interface (Library.cpp) need of playback, for a channel that
// plays rather than only decodes. BASS_Init (PlaybackLibrary.cpp) installs it before any such
// channel can be made, so a program that never starts playback (the analyser) links none of the
// playback engine, nor the sound library under it, and starts that much sooner.
//
// Threads: installed once, from the thread calling BASS_Init, and read from any thread.
#pragma once

#include <cstdint>

#include "audio/engine/Channel.h"

namespace engine::interface {

class PlaybackEdge {
 public:
  virtual ~PlaybackEdge() = default;
  virtual bool isInitialised() const = 0;
  // A freed channel leaves the output.
  virtual void release(Channel& channel) = 0;
  // Frames: the position heard, and a move (afterEnd: from inside the channel's own end sync).
  virtual std::int64_t heardPosition(Channel& channel) = 0;
  virtual bool setPosition(Channel& channel, std::int64_t frame, bool afterEnd) = 0;
  virtual bool isPlaying(const Channel& channel) = 0;
  virtual bool heardLevel(Channel& channel, std::uint32_t& level) = 0;
};

// Makes edge the one the channel calls use; it must live to the process's end.
void installPlaybackEdge(PlaybackEdge& edge);
// The installed edge; null while playback was never initialised in this process.
PlaybackEdge* playbackEdge();

}  // namespace engine::interface
