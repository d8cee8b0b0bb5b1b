// Opening a file through the C interface as the window does: its name in UTF-16 with
// BASS_UNICODE. The one way every suite opens a stream on a test file.
#pragma once

#include <filesystem>

#include "audio/BASS.h"

namespace fixtures {

// A decoding channel delivering float samples: what the tests read a file through.
constexpr DWORD kDecodeFloat = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// BASS_StreamCreateFile on path with flags (BASS_UNICODE is added); 0 on failure, with the
// error in BASS_ErrorGetCode().
HSTREAM openStream(const std::filesystem::path& path, DWORD flags = kDecodeFloat);

}  // namespace fixtures
