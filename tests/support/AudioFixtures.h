// Test signals written as files: WAV through the shared WAV writer, other formats encoded
// from it with the ffmpeg tool (Ffmpeg.h). Shared by every test suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

enum class WavEncoding { Pcm16, Pcm24, Float32, Pcm16Extensible };

// sample(frame, channel) gives a value in full-scale units (1.0 = 0 dBFS).
using SampleFunction = std::function<double(std::int64_t frame, int channel)>;

struct Signal {
  int sampleRate = 48000;
  int channels = 2;
  std::int64_t frames = 48000;
  SampleFunction sample;
  // The speakers of WavEncoding::Pcm16Extensible as a WAVE channel mask, one bit per channel
  // (bit 0 front left, 1 front right, 2 centre, 3 LFE, 4 back left, 5 back right, 8 back
  // centre, 9 side left, 10 side right); 0 writes centre for mono and front left and right
  // for stereo, and is refused for more channels.
  std::uint32_t channelMask = 0;
};

// Interleaved samples of the signal as doubles.
std::vector<double> render(const Signal& signal);

// Writes a WAV file. Integers are full scale at 2^(bits-1), rounded half away from zero and
// clipped to the encoding's range; floats are stored as given. Throws std::runtime_error when
// the file cannot be written, std::invalid_argument for a channel mask that does not fit.
void writeWav(const std::filesystem::path& path, const Signal& signal,
              WavEncoding encoding = WavEncoding::Pcm16);

// Encodes source into target with `ffmpeg -i source <ffmpegArgs> target`, run without a shell
// (ffmpegArgs: options separated by spaces, no quoting); throws on failure.
void encode(const std::filesystem::path& source, const std::filesystem::path& target,
            const std::string& ffmpegArgs);

// Where each audio packet of path lies in the file, as the ffprobe tool reads it: for tests
// that damage one packet. Throws std::runtime_error when ffprobe fails.
struct PacketSpan {
  std::int64_t position = 0;  // bytes from the file's start
  std::int64_t size = 0;      // bytes
};
std::vector<PacketSpan> packetSpans(const std::filesystem::path& path);

// Zeroes the two sync bytes of the FLAC frame at fraction (0 to 1) of path's packets, so that
// the frame can be neither found nor decoded. Throws std::runtime_error when the packet there
// does not start with a sync code.
void zeroFlacFrameSync(const std::filesystem::path& path, double fraction);

// A sine of frequency Hz at peak amplitude (full-scale units) in every channel.
SampleFunction sine(double frequency, int sampleRate, double amplitude);

// Music-like, for sampleRate Hz: two tones whose level swells and falls over seven seconds
// (momentary loudness between about -20 and -11 LUFS), noise under them, and a loud click
// (0.95 of full scale) every 5.3 s.
SampleFunction music(int sampleRate);

// 64 s of stereo music at 44100 Hz, which four threads measure in parts of 16 s. With softened
// set, passages 6 dB softer away from where the parts join (16, 32 and 48 s), as an editor might
// save it: around the joins the two versions are the same, so the frames before a join cannot
// tell which file a part read.
void writeMusicForJoins(const std::filesystem::path& path, bool softened);

// A fresh directory under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace fixtures
