// Priming: the samples a codec puts before the audio (encoder delay), never heard. The
// container marks them on its first packet (or, in Ogg, times them before 0); these rules
// keep the start decoding the same way after every rewind and for every Ogg link, so that
// the samples a decoder delivers match the length PacketTimeline counted. Part of the FFmpeg
// decoder's seeking and priming (FfmpegSeek.cpp, FfmpegFrames.cpp).
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFrame;
struct AVPacket;

namespace engine {

// What the first packet's priming was when the length was counted: some demuxers mark it
// only the first time they read the packet.
struct FirstPacketPriming {
  std::int64_t pts = INT64_MIN;  // the first packet's timestamp; INT64_MIN when unknown
  std::int64_t skip = 0;         // samples the container marked for skipping
};

// Marks packet's priming again (as skip-samples side data) when it is the first packet read
// again without its mark. Leaves every other packet alone.
void markPriming(AVPacket* packet, const FirstPacketPriming& first);

// In Ogg, samples timestamped before 0 are priming, never heard. The decoder drops the
// first link's by the container's marks; a chained link's first block comes out, so it is
// dropped by the caller, as its length was counted. Returns the samples (at the frame's
// rate) to drop from the front of frame; 0 outside Ogg.
std::int64_t unheardPriming(const AVFrame* frame, bool isOgg, AVRational timeBase);

}  // namespace engine
