// A stream's exact length from its container's own structure, where that structure vouches
// for it, so that nothing need be read to count it: PCM in WAV, RF64, Wave64 and AIFF (the
// audio bytes present over the block size, PcmChunks), and FLAC (its first and last frames
// against STREAMINFO's total, FlacFrames). It is the very length the packet count gives
// (FfmpegLength.h) wherever it is found; elsewhere there is none, and the packets are
// counted. Part of the FFmpeg decoder's length.
//
// Threads: the caller's, with the input's; reads the open file by offset only.
#pragma once

#include <optional>

#include "LengthCache.h"

namespace engine {

class FfmpegInput;

// The length of input's chosen stream (opened, not yet read past its header) at the
// stream's rate, with the first packet's timestamp and no priming; no timeline, since the
// stream's timestamps run on as one segment and the container's own seeking places it.
// Nothing when the container's structure does not vouch for the length.
std::optional<CountedLength> lengthFromContainer(const FfmpegInput& input);

}  // namespace engine
