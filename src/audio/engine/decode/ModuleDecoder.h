// Tracker modules (MOD, XM, S3M, IT and kin) rendered to stereo through libopenmpt.
#pragma once

#include <string>

#include "Decoder.h"

namespace engine {

// Renders at sampleRate Hz, stereo. The length is the module's own play time,
// played once. Errors: FileOpen (missing, unreadable or not a regular file), FileFormat
// (empty, larger than any module, not a module, or one that plays for no time),
// OutOfMemory.
DecoderOpenResult openModuleDecoder(const std::string& path, int sampleRate);

}  // namespace engine
