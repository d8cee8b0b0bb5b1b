// Decoded frames to interleaved float at the channel's format, through libswresample: the
// first frame converted fixes the format (rate, channels, speakers), and a later frame of
// another format is converted to it. Part of the FFmpeg decoder (FfmpegDecoder.cpp decodes).
//
// Threads: owned and used by one decoder at a time, like the decoder that owns it.
#pragma once

#include <cstddef>
#include <vector>

#include "Decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFrame;
struct SwrContext;

namespace engine {

class SampleConverter {
 public:
  SampleConverter() = default;
  ~SampleConverter();
  SampleConverter(const SampleConverter&) = delete;
  SampleConverter& operator=(const SampleConverter&) = delete;

  // The output format; channels 0 until the first frame has been converted.
  const AudioFormat& format() const { return format_; }

  // Converts frame into out (resized to hold it), frames set to the frames written (0 when
  // the frame gave none yet). After a change of input format, what the resampler held for
  // the old one comes first. False when the frame's format cannot be converted (or fix the
  // output format) or conversion fails.
  bool convert(const AVFrame* frame, std::vector<float>& out, std::size_t& frames);
  // convert() straight into out, which has room for room frames, saving a copy: when the
  // resampler is set up for frame's format already and all it can give fits. NotHere has
  // done nothing, and convert() then takes the frame; Failed is convert()'s false.
  enum class Direct { Converted, NotHere, Failed };
  Direct convertInto(const AVFrame* frame, float* out, std::size_t room, std::size_t& frames);
  // What a rate-converting resampler still holds at the end of the data, into out as
  // convert() does (frames 0 when it holds nothing). False on a failure.
  bool flush(std::vector<float>& out, std::size_t& frames);
  // Drops what the resampler holds (after a seek); the output format stays.
  void reset();
  // Whether what convert() and flush() give may hold samples that are not finite: only once
  // a frame of floating-point samples came in. Integers convert, mix and resample to finite
  // floats, so a decoder of an integer codec (FLAC, PCM) need not look for any.
  bool mayGiveNonFinite() const { return floatInput_; }

 private:
  bool configure(const AVFrame* frame, std::vector<float>& out, std::size_t& frames);
  bool isSetUpFor(const AVFrame* frame) const;
  bool fixFormat(const AVFrame* frame);

  SwrContext* resampler_ = nullptr;
  AVChannelLayout outLayout_{};
  AudioFormat format_;
  // What the resampler was set up for, to notice a change of input format.
  int inFormat_ = -1;
  int inRate_ = 0;
  AVChannelLayout inLayout_{};
  bool floatInput_ = false;  // a frame of float or double samples came in, ever
};

}  // namespace engine
