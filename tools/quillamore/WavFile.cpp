#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace quillamore {

namespace {

void put16(std::ofstream& out, std::uint16_t value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  out.write(bytes, 2);
}

void put32(std::ofstream& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::int16_t toPcm16(float sample) {
  const float scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(scaled);
}

}  // namespace

bool writeStereoWav16(const std::string& path, int sampleRate, const std::vector<float>& left,
                      const std::vector<float>& right) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::uint32_t frames = static_cast<std::uint32_t>(std::min(left.size(), right.size()));
  const std::uint32_t dataBytes = frames * 4;
  out.write("RIFF", 4);
  put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);  // channels
  put32(out, static_cast<std::uint32_t>(sampleRate));
  put32(out, static_cast<std::uint32_t>(sampleRate) * 4);  // bytes per second
  put16(out, 4);                                           // bytes per frame
  put16(out, 16);                                          // bits per sample
  out.write("data", 4);
  put32(out, dataBytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    put16(out, static_cast<std::uint16_t>(toPcm16(left[i])));
    put16(out, static_cast<std::uint16_t>(toPcm16(right[i])));
  }
  return static_cast<bool>(out);
}

}  // namespace quillamore
