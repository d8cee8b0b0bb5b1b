// Tracker modules (MOD, XM, S3M, IT and kin) rendered to stereo through libopenmpt.
#pragma once

#include <string>

#include "FfmpegDecoder.h"

namespace engine {

// Renders at sampleRate Hz, stereo. The length is the module's own play time,
// played once.
DecoderOpenResult openModuleDecoder(const std::string& path, int sampleRate);

}  // namespace engine
