// The generator's stereo 16-bit WAV: its own quantisation, the shared writer's file.
#pragma once

#include <string>
#include <vector>

namespace quillamore {

// left and right hold samples in full-scale units (1.0 = 0 dBFS), clipped to +-1 and scaled
// by 32767 on writing; the longer channel is cut to the shorter. Throws std::runtime_error
// with the reason when the file cannot be written.
void writeStereoWav16(const std::string& path, int sampleRate, const std::vector<float>& left,
                      const std::vector<float>& right);

}  // namespace quillamore
