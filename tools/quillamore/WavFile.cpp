#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "WavWriter.h"

namespace quillamore {

namespace {

std::int16_t toPcm16(float sample) {
  const float scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(scaled);
}

}  // namespace

void writeStereoWav16(const std::string& path, int sampleRate, const std::vector<float>& left,
                      const std::vector<float>& right) {
  const std::size_t frames = std::min(left.size(), right.size());
  std::vector<std::int16_t> interleaved(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = toPcm16(left[i]);
    interleaved[2 * i + 1] = toPcm16(right[i]);
  }
  wav::WavWriter writer(path, {sampleRate, 2, wav::SampleFormat::Pcm16});
  writer.writePcm16(interleaved);
  writer.close();
}

}  // namespace quillamore
