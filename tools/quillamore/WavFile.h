// Writes 16-bit PCM WAV files.
#pragma once

#include <string>
#include <vector>

namespace quillamore {

// left and right hold samples in full-scale units (1.0 = 0 dBFS), clipped on writing.
// Returns false when the file cannot be written.
bool writeStereoWav16(const std::string& path, int sampleRate, const std::vector<float>& left,
                      const std::vector<float>& right);

}  // namespace quillamore
