#include "Resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace engine {

Resampler::Resampler(int sourceRate, int outputRate)
    : sourceRate_(sourceRate), sourcePerOutput_(static_cast<double>(sourceRate) / outputRate) {
  if (sourceRate == outputRate) return;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&context_, &stereo, AV_SAMPLE_FMT_FLT, outputRate, &stereo,
                          AV_SAMPLE_FMT_FLT, sourceRate, 0, nullptr) < 0 ||
      context_ == nullptr) {
    throw std::bad_alloc();
  }
  // A longer filter than the default: a flat passband and little aliasing to listen to.
  av_opt_set_int(context_, "filter_size", 64, 0);
  av_opt_set_double(context_, "cutoff", 0.97, 0);
  if (swr_init(context_) < 0) {
    swr_free(&context_);
    throw std::bad_alloc();
  }
}

Resampler::~Resampler() { swr_free(&context_); }

int Resampler::convert(float* out, int outCapacity, const float* in, int inFrames) {
  if (context_ == nullptr) {
    const int frames = std::min(outCapacity, inFrames);
    std::memcpy(out, in, static_cast<std::size_t>(frames) * 2 * sizeof(float));
    return frames;
  }
  auto* outBytes = reinterpret_cast<std::uint8_t*>(out);
  const auto* inBytes = reinterpret_cast<const std::uint8_t*>(in);
  return std::max(0, swr_convert(context_, &outBytes, outCapacity, &inBytes, inFrames));
}

int Resampler::drain(float* out, int outCapacity) {
  if (context_ == nullptr) return 0;
  // A non-null input of no frames takes what is held; a null input would end the stream.
  static const float kNothing[2] = {0.0f, 0.0f};
  return convert(out, outCapacity, kNothing, 0);
}

int Resampler::flush(float* out, int outCapacity) {
  if (context_ == nullptr) return 0;
  auto* outBytes = reinterpret_cast<std::uint8_t*>(out);
  const int written = std::max(0, swr_convert(context_, &outBytes, outCapacity, nullptr, 0));
  // Ready for a later stream (a channel played again after it ended).
  swr_close(context_);
  swr_init(context_);
  return written;
}

double Resampler::heldSourceFrames() const {
  if (context_ == nullptr) return 0.0;
  return static_cast<double>(swr_get_delay(context_, sourceRate_));
}

}  // namespace engine
