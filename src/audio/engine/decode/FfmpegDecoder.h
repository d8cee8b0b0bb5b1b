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

// Opens path (UTF-8). The length is counted from the packets at open, so a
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
DecoderOpenResult openFfmpegDecoder(std::shared_ptr<const SourceFile> source);

}  // namespace engine
