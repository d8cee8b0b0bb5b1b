#include "AudioFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace fixtures {

namespace {

void put16(std::ofstream& out, std::uint16_t v) {
  const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(bytes, 2);
}

void put32(std::ofstream& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::int32_t quantise(double value, double scale, double min, double max) {
  return static_cast<std::int32_t>(std::clamp(std::round(value * scale), min, max));
}

}  // namespace

std::vector<double> render(const Signal& signal) {
  std::vector<double> samples(static_cast<size_t>(signal.frames * signal.channels));
  for (std::int64_t f = 0; f < signal.frames; ++f) {
    for (int c = 0; c < signal.channels; ++c) {
      samples[static_cast<size_t>(f * signal.channels + c)] = signal.sample(f, c);
    }
  }
  return samples;
}

void writeWav(const std::filesystem::path& path, const Signal& signal, WavEncoding encoding) {
  const bool isFloat = encoding == WavEncoding::Float32;
  const bool extensible = encoding == WavEncoding::Pcm16Extensible;
  const int bytesPerSample = encoding == WavEncoding::Pcm24 ? 3 : (isFloat ? 4 : 2);
  const std::uint32_t dataBytes =
      static_cast<std::uint32_t>(signal.frames * signal.channels * bytesPerSample);
  const std::uint32_t fmtBytes = extensible ? 40 : 16;

  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 4 + 8 + fmtBytes + 8 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, fmtBytes);
  put16(out, extensible ? 0xFFFE : (isFloat ? 3 : 1));
  put16(out, static_cast<std::uint16_t>(signal.channels));
  put32(out, static_cast<std::uint32_t>(signal.sampleRate));
  put32(out, static_cast<std::uint32_t>(signal.sampleRate * signal.channels * bytesPerSample));
  put16(out, static_cast<std::uint16_t>(signal.channels * bytesPerSample));
  put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
  if (extensible) {
    put16(out, 22);
    put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
    put32(out, signal.channelMask != 0 ? signal.channelMask : (signal.channels == 1 ? 0x4 : 0x3));
    // KSDATAFORMAT_SUBTYPE_PCM
    const unsigned char guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.write(reinterpret_cast<const char*>(guid), 16);
  }
  out.write("data", 4);
  put32(out, dataBytes);

  std::vector<char> bytes;
  bytes.reserve(dataBytes);
  for (std::int64_t f = 0; f < signal.frames; ++f) {
    for (int c = 0; c < signal.channels; ++c) {
      const double v = signal.sample(f, c);
      if (isFloat) {
        const float x = static_cast<float>(v);
        const char* p = reinterpret_cast<const char*>(&x);
        bytes.insert(bytes.end(), p, p + 4);
      } else if (bytesPerSample == 3) {
        const std::int32_t x = quantise(v, 8388608.0, -8388608.0, 8388607.0);
        bytes.push_back(static_cast<char>(x & 0xFF));
        bytes.push_back(static_cast<char>((x >> 8) & 0xFF));
        bytes.push_back(static_cast<char>((x >> 16) & 0xFF));
      } else {
        const std::int32_t x = quantise(v, 32768.0, -32768.0, 32767.0);
        bytes.push_back(static_cast<char>(x & 0xFF));
        bytes.push_back(static_cast<char>((x >> 8) & 0xFF));
      }
    }
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void encode(const std::filesystem::path& source, const std::filesystem::path& target,
            const std::string& ffmpegArgs) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" +
                              source.string() + "' " + ffmpegArgs + " '" + target.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

SampleFunction sine(double frequency, int sampleRate, double amplitude) {
  return [=](std::int64_t frame, int) {
    return amplitude *
           std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) / sampleRate);
  };
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellacor-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace fixtures
