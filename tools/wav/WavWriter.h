// Well-formed WAV files written through libsndfile. The caller quantises (each has its own
// rounding and full-scale rule); the writer stores the samples unchanged, little-endian, under
// the header that names them. Deliberately malformed files are the tests' own job: a library
// cannot write a lying header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace wav {

enum class SampleFormat {
  Pcm16,    // 16-bit signed integers
  Pcm24,    // 24-bit signed integers, passed as int32 in -8388608..8388607
  Float32,  // IEEE 754 single precision, 1.0 = full scale, stored as given (NaN included)
};

struct Format {
  int sampleRate = 48000;  // frames per second
  int channels = 2;
  SampleFormat sampleFormat = SampleFormat::Pcm16;
  // 0 writes a plain header that names no speakers. Otherwise the header is
  // WAVE_FORMAT_EXTENSIBLE and this mask names the speaker of each channel in order (bit 0
  // front left, 1 front right, 2 centre, 3 LFE, 4 back left, 5 back right, 6 and 7 front
  // left and right of centre, 8 back centre, 9 side left, 10 side right, 11 to 17 the top
  // speakers); it needs exactly one bit per channel.
  std::uint32_t channelMask = 0;
};

// One file being written, by one thread at a time.
class WavWriter {
 public:
  // Creates or truncates path. Throws std::invalid_argument when the mask does not name one
  // speaker per channel, std::runtime_error (with libsndfile's reason) when the file cannot be
  // created in this format.
  WavWriter(const std::filesystem::path& path, const Format& format);
  // Closes the file if close() was not called; an error at that point is lost.
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends interleaved samples, a whole number of frames, in the format's own sample type.
  // Throws std::invalid_argument for the wrong type, a partial frame or a 24-bit value out of
  // range, std::runtime_error when the write fails (a full disk, say).
  void writePcm16(std::span<const std::int16_t> samples);
  void writePcm24(std::span<const std::int32_t> samples);
  void writeFloat32(std::span<const float> samples);

  // Completes the header. Throws std::runtime_error when the file cannot be finished. The
  // writer takes no more samples afterwards.
  void close();

 private:
  void checkSamples(std::size_t count, SampleFormat type) const;
  void checkWritten(std::int64_t written, std::size_t count) const;

  sf_private_tag* file_ = nullptr;
  Format format_;
  std::filesystem::path path_;
};

}  // namespace wav
