// How many frames the stream an FfmpegInput has chosen holds: counted from its packets
// when the file opens (PacketTimeline has the rule), never taken from a header, and kept
// per file (LengthCache) so that later opens of the same unchanged file do not read it
// again. Part of the FFmpeg decoder: FfmpegInput opens the file, FfmpegDecoder decodes.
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
// an earlier open of the same file when there is one, else from the packets, read from
// where the container stands to its end (the container is left there), else through
// countByDecoding. Fills counted; readNow tells whether the file was read for it (no kept
// count). progress, when given, is told the frames vouched for as the packets are read, and
// its stop request ends the reading early with Error::Unknown (see DeferredCount). Errors:
// FileFormat (no packet of the stream, or countByDecoding failed), OutOfMemory.
Error countLength(FfmpegInput& input, const CountByDecoding& countByDecoding,
                  CountedLength& counted, bool& readNow, CountProgress* progress = nullptr);

}  // namespace engine
