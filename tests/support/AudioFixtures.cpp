#include "AudioFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include "Ffmpeg.h"
#include "WavWriter.h"

namespace fixtures {

namespace {

// Frames rendered and written at a time, so long signals need little memory.
constexpr std::int64_t kBlockFrames = 4096;

// Full scale (1.0) is 2^(bits-1); values round half away from zero and clip to the range.
std::int32_t quantise(double value, double scale, double min, double max) {
  return static_cast<std::int32_t>(std::clamp(std::round(value * scale), min, max));
}

wav::Format wavFormat(const Signal& signal, WavEncoding encoding) {
  wav::Format format{signal.sampleRate, signal.channels, wav::SampleFormat::Pcm16};
  switch (encoding) {
    case WavEncoding::Pcm16: break;
    case WavEncoding::Pcm24: format.sampleFormat = wav::SampleFormat::Pcm24; break;
    case WavEncoding::Float32: format.sampleFormat = wav::SampleFormat::Float32; break;
    case WavEncoding::Pcm16Extensible:
      format.channelMask = signal.channelMask;
      if (format.channelMask == 0) {
        if (signal.channels > 2) {
          throw std::invalid_argument("an extensible WAV of more than two channels needs a mask");
        }
        format.channelMask = signal.channels == 1 ? 0x4 : 0x3;
      }
      break;
  }
  return format;
}

// Renders frames [first, first + count) of signal into block, quantised for the writer.
template <typename Sample, typename Convert>
void renderBlock(const Signal& signal, std::int64_t first, std::int64_t count,
                 std::vector<Sample>& block, Convert convert) {
  block.clear();
  for (std::int64_t f = first; f < first + count; ++f) {
    for (int c = 0; c < signal.channels; ++c) block.push_back(convert(signal.sample(f, c)));
  }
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
  const wav::Format format = wavFormat(signal, encoding);
  wav::WavWriter writer(path, format);
  std::vector<std::int16_t> pcm16;
  std::vector<std::int32_t> pcm24;
  std::vector<float> float32;
  for (std::int64_t first = 0; first < signal.frames; first += kBlockFrames) {
    const std::int64_t count = std::min(kBlockFrames, signal.frames - first);
    switch (format.sampleFormat) {
      case wav::SampleFormat::Pcm16:
        renderBlock(signal, first, count, pcm16, [](double v) {
          return static_cast<std::int16_t>(quantise(v, 32768.0, -32768.0, 32767.0));
        });
        writer.writePcm16(pcm16);
        break;
      case wav::SampleFormat::Pcm24:
        renderBlock(signal, first, count, pcm24,
                    [](double v) { return quantise(v, 8388608.0, -8388608.0, 8388607.0); });
        writer.writePcm24(pcm24);
        break;
      case wav::SampleFormat::Float32:
        renderBlock(signal, first, count, float32, [](double v) { return static_cast<float>(v); });
        writer.writeFloat32(float32);
        break;
    }
  }
  writer.close();
}

void encode(const std::filesystem::path& source, const std::filesystem::path& target,
            const std::string& ffmpegArgs) {
  std::vector<std::string> arguments{"-i", source.string()};
  for (std::string& option : splitArguments(ffmpegArgs)) arguments.push_back(std::move(option));
  arguments.push_back(target.string());
  if (!runFfmpeg(arguments)) {
    throw std::runtime_error("ffmpeg failed to encode " + source.string() + " into " +
                             target.string() + " with " + ffmpegArgs);
  }
}

std::vector<PacketSpan> packetSpans(const std::filesystem::path& path) {
  const std::string command =
      "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of default=nw=1 '" +
      path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::vector<PacketSpan> spans;
  PacketSpan span;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text(line);
    // Each packet gives size= then pos=.
    if (text.rfind("size=", 0) == 0) span.size = std::stoll(text.substr(5));
    if (text.rfind("pos=", 0) == 0) {
      span.position = std::stoll(text.substr(4));
      spans.push_back(span);
    }
  }
  if (::pclose(pipe) != 0 || spans.empty()) throw std::runtime_error("failed: " + command);
  return spans;
}

void zeroFlacFrameSync(const std::filesystem::path& path, double fraction) {
  const auto spans = packetSpans(path);
  const auto index = std::min(
      spans.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(spans.size())));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(spans[index].position);
  unsigned char sync[2] = {};
  file.read(reinterpret_cast<char*>(sync), 2);
  if (!file || sync[0] != 0xFF || (sync[1] & 0xFE) != 0xF8) {
    throw std::runtime_error("no FLAC frame at packet " + std::to_string(index));
  }
  file.seekp(spans[index].position);
  file.write("\0\0", 2);
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

SampleFunction sine(double frequency, int sampleRate, double amplitude) {
  return [=](std::int64_t frame, int) {
    return amplitude *
           std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) / sampleRate);
  };
}

SampleFunction music(int sampleRate) {
  return [=](std::int64_t frame, int channel) {
    const double t = static_cast<double>(frame) / sampleRate;
    const double swell = 0.15 + 0.12 * std::sin(2 * std::numbers::pi * t / 7.0 + channel);
    // A hash of the frame: noise that is the same on every run and every machine.
    std::uint32_t h =
        static_cast<std::uint32_t>(frame) * 2654435761u + 97u * static_cast<std::uint32_t>(channel);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    const double noise = (static_cast<double>(h) / 4294967295.0 - 0.5) * 0.05;
    const double tones = swell * (std::sin(2 * std::numbers::pi * 220.0 * t) +
                                  0.5 * std::sin(2 * std::numbers::pi * 3000.0 * t));
    const bool click = frame % static_cast<std::int64_t>(5.3 * sampleRate) < 40;
    return click ? 0.95 * (channel == 0 ? 1.0 : -1.0) : tones + noise;
  };
}

void writeMusicForJoins(const std::filesystem::path& path, bool softened) {
  constexpr int kRate = 44100;
  constexpr std::int64_t kFrames = 64 * kRate;
  const auto tune = music(kRate);
  writeWav(path, {kRate, 2, kFrames, [tune, softened](std::int64_t frame, int channel) {
                    const double t = static_cast<double>(frame) / kRate;
                    const bool soft =
                        (t >= 20 && t < 28) || (t >= 36 && t < 44) || (t >= 52 && t < 60);
                    return (softened && soft ? 0.5 : 1.0) * tune(frame, channel);
                  }});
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
