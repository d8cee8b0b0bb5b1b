// How many frames the stream an FfmpegInput has chosen holds: counted from its packets
// when the file opens (PacketTimeline has the rule), never taken from a header's duration,
// and kept per file (LengthCache) so that later opens of the same unchanged file do not read
// it again. Where the container's own structure vouches for the very length the packets
// would give (ContainerLength.h: PCM in WAV, RF64, Wave64, AIFF; FLAC), it is taken from
// there instead, without reading the packets. Part of the FFmpeg decoder: FfmpegInput opens
// the file, FfmpegDecoder decodes.
//
// Threads: the caller's; LengthCache is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "LengthCache.h"
#include "audio/engine/EngineError.h"

namespace engine {

class FfmpegInput;
struct CountProgress;

// For the rare stream whose packets do not say how long they are: decodes it whole and
// returns the frames it delivered, or nothing when it cannot get to the stream's start.
// fromPackets holds what the packets did tell (the first packet's priming, and the
// timeline unless the stream has no rate of its own).
using CountByDecoding =
    std::function<std::optional<std::int64_t>(const CountedLength& fromPackets)>;

// Counts the frames of input's chosen stream at the stream's rate: the count kept from
// an earlier open of the same file when there is one, else the length the container's
// structure vouches for (the container is not read then), else from the packets, read from
// where the container stands to its end (the container is left there), else through
// countByDecoding. Fills counted; readNow tells whether the file was read for it (no kept
// count). progress, when given, is told the frames vouched for as the packets are read, and
// its stop request ends the reading early with Error::Unknown (see DeferredCount). Errors:
// FileFormat (no packet of the stream, or countByDecoding failed), OutOfMemory.
Error countLength(FfmpegInput& input, const CountByDecoding& countByDecoding,
                  CountedLength& counted, bool& readNow, CountProgress* progress = nullptr);

// What countLength gives without reading the packets: the count kept from an earlier open,
// else the length the container's structure vouches for (kept like a count); nothing when
// the packets must be counted.
std::optional<CountedLength> lengthWithoutCounting(const FfmpegInput& input);

// Reads every remaining packet of input's chosen stream into a PacketTimeline: frames the
// decoder will deliver (see PacketTimeline for the rule), less the priming the container
// marks for skipping and the padding marked for discarding at the end. lengthKnown is false
// when the packets cannot tell the length; counted.frames is then to be counted by decoding.
// progress as countLength's. countLength's way when nothing else gives the length; apart
// from it, what the tests hold the container's structure against. Errors: FileFormat (no
// packet of the stream), OutOfMemory, Unknown (stopped).
Error countPackets(FfmpegInput& input, CountedLength& counted, bool& lengthKnown,
                   CountProgress* progress = nullptr);

}  // namespace engine
