// Sampled-audio decoding through FFmpeg's libraries: every format they open,
// the audio of video files included; tracker modules are left to ModuleDecoder.
#pragma once

#include <memory>
#include <string>

#include "Decoder.h"

namespace engine {

struct DecoderOpenResult {
  std::unique_ptr<Decoder> decoder;  // null on failure
  int error = 0;                     // a BASS_ERROR_* code when decoder is null
};

// Opens path (UTF-8). The length is counted from the packets at open, so a
// header that lies about the duration does not matter.
// threads: how many threads a codec that decodes several frames side by side (FLAC) may
// use; at least 1. More than one pays for a channel read straight through, where their few
// frames of delay and the refill after a seek cost nothing.
DecoderOpenResult openFfmpegDecoder(const std::string& path, int threads = 1);

}  // namespace engine
