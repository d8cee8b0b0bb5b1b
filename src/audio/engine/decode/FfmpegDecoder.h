// Sampled-audio decoding through FFmpeg's libraries: every format they open,
// the audio of video files included; tracker modules are left to ModuleDecoder.
// Its units: FfmpegInput opens the file and its container, FfmpegLength counts the
// stream's length, FfmpegStream (FfmpegDecoder.cpp, FfmpegFrames.cpp, FfmpegSeek.cpp,
// FfmpegDamage.cpp) opens, decodes, seeks and passes over damage, SampleConverter converts to
// float, Priming keeps the start's priming.
#pragma once

#include <memory>
#include <string>

#include "Decoder.h"
#include "SourceFile.h"

namespace engine {

// Opens path (UTF-8). The length is counted from the packets at open, or taken from the
// container's structure where that vouches for the same length (ContainerLength.h), so a
// header that lies about the duration does not matter. A frame that cannot be decoded
// is passed over as silence and logged (see DamageLog), never the end of the file. Errors: FileOpen
// (missing, unreadable or not a regular file), FileFormat (not audio FFmpeg reads from one file
// alone, or damaged past decoding), NoAudioStream (a video without sound), OutOfMemory.
// Decodes on the calling thread: a long file is measured faster in parts, each with a
// decoder of its own (MeasureToEnd), than by one decoder on several threads.
DecoderOpenResult openFfmpegDecoder(const std::string& path);
// The same on a file already open, which may be shared with other decoders of it: every
// read and every restart of this decoder reads that open file, never its name.
// Errors as above.
// With LengthCount::Later the count of a long file is left to the decoder's deferredCount(),
// where that gives the very length, seeking and priming counting at open gives: only for
// containers that mark padding within the packets they pad and whose packets never overlap
// (FLAC, WAV, W64, AIFF, Ogg, MP3), whose header says the audio lasts kCountLaterSeconds or
// more, whose count is not kept already (LengthCache) and whose length the container's
// structure does not give at once (ContainerLength.h). Errors as above, less those only
// the count finds, which its wait() then gives.
DecoderOpenResult openFfmpegDecoder(std::shared_ptr<const SourceFile> source,
                                    LengthCount count = LengthCount::AtOpen);
// A shorter file is counted at open: a measurement reads it in one part or two (MeasureToEnd's
// parts last 15 s or more), and the count's own reader would cost more than it saves.
constexpr double kCountLaterSeconds = 30.0;

}  // namespace engine
