#include "SampleConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace engine {

namespace {

Speaker speakerOf(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT: return Speaker::FrontLeft;
    case AV_CHAN_FRONT_RIGHT: return Speaker::FrontRight;
    case AV_CHAN_FRONT_CENTER: return Speaker::FrontCenter;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2: return Speaker::LowFrequency;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT: return Speaker::SurroundLeft;
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT: return Speaker::SurroundRight;
    default: return Speaker::Other;
  }
}

std::vector<Speaker> speakersOf(const AVChannelLayout& layout) {
  std::vector<Speaker> speakers(static_cast<size_t>(layout.nb_channels), Speaker::Unknown);
  if (layout.order == AV_CHANNEL_ORDER_NATIVE || layout.order == AV_CHANNEL_ORDER_CUSTOM) {
    for (int i = 0; i < layout.nb_channels; ++i) {
      speakers[static_cast<size_t>(i)] =
          speakerOf(av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i)));
    }
  }
  return speakers;
}

}  // namespace

SampleConverter::~SampleConverter() {
  swr_free(&resampler_);
  av_channel_layout_uninit(&outLayout_);
  av_channel_layout_uninit(&inLayout_);
}

void SampleConverter::reset() {
  if (resampler_ != nullptr) {
    swr_free(&resampler_);
    inFormat_ = -1;
  }
}

// The first frame fixes the channel's format.
bool SampleConverter::fixFormat(const AVFrame* frame) {
  if (frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > kMaxChannels ||
      frame->sample_rate <= 0 || frame->sample_rate > kMaxSampleRate) {
    return false;
  }
  if (av_channel_layout_copy(&outLayout_, &frame->ch_layout) < 0) return false;
  format_.sampleRate = frame->sample_rate;
  format_.channels = frame->ch_layout.nb_channels;
  format_.speakers = speakersOf(frame->ch_layout);
  if (outLayout_.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_uninit(&outLayout_);
    av_channel_layout_default(&outLayout_, format_.channels);
  }
  return true;
}

// Whether the resampler is set up for frame's format, rate and layout.
bool SampleConverter::isSetUpFor(const AVFrame* frame) const {
  return resampler_ != nullptr && frame->format == inFormat_ && frame->sample_rate == inRate_ &&
         av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0;
}

// Sets the resampler up for frame's format unless it already is; a resampler set up for
// another format is flushed into out first, frames set to what it gave.
bool SampleConverter::configure(const AVFrame* frame, std::vector<float>& out, size_t& frames) {
  if (isSetUpFor(frame)) return true;
  if (resampler_ != nullptr && !flush(out, frames)) return false;
  swr_free(&resampler_);
  if (format_.channels == 0 && !fixFormat(frame)) return false;
  if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0) return false;

  // Same channel count: take the frame as laid out like the output, so that an
  // unspecified order is never remixed.
  AVChannelLayout inLayout{};
  if (frame->ch_layout.nb_channels == format_.channels) {
    av_channel_layout_copy(&inLayout, &outLayout_);
  } else if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  } else {
    av_channel_layout_copy(&inLayout, &frame->ch_layout);
  }
  const int made = swr_alloc_set_opts2(
      &resampler_, &outLayout_, AV_SAMPLE_FMT_FLT, format_.sampleRate, &inLayout,
      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (made < 0 || swr_init(resampler_) < 0) {
    swr_free(&resampler_);
    return false;
  }
  inFormat_ = frame->format;
  const AVSampleFormat packed =
      av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format));
  floatInput_ = floatInput_ || packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
  inRate_ = frame->sample_rate;
  av_channel_layout_uninit(&inLayout_);
  av_channel_layout_copy(&inLayout_, &frame->ch_layout);
  return true;
}

bool SampleConverter::convert(const AVFrame* frame, std::vector<float>& out, size_t& frames) {
  frames = 0;
  // A resampler set up for another format gives what it still holds first, in front of
  // this frame's samples.
  if (!configure(frame, out, frames)) return false;
  const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
  if (capacity <= 0) return true;
  const size_t channels = static_cast<size_t>(format_.channels);
  out.resize((frames + static_cast<size_t>(capacity)) * channels);
  auto* data = reinterpret_cast<uint8_t*>(out.data() + frames * channels);
  const int converted =
      swr_convert(resampler_, &data, capacity, const_cast<const uint8_t**>(frame->extended_data),
                  frame->nb_samples);
  if (converted < 0) return false;
  frames += static_cast<size_t>(converted);
  return true;
}

SampleConverter::Direct SampleConverter::convertInto(const AVFrame* frame, float* out, size_t room,
                                                     size_t& frames) {
  frames = 0;
  if (!isSetUpFor(frame)) return Direct::NotHere;
  const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
  if (capacity <= 0) return Direct::Converted;  // nothing to give yet, as convert() would say
  if (static_cast<size_t>(capacity) > room) return Direct::NotHere;
  auto* data = reinterpret_cast<uint8_t*>(out);
  const int converted =
      swr_convert(resampler_, &data, capacity, const_cast<const uint8_t**>(frame->extended_data),
                  frame->nb_samples);
  if (converted < 0) return Direct::Failed;
  frames = static_cast<size_t>(converted);
  return Direct::Converted;
}

bool SampleConverter::flush(std::vector<float>& out, size_t& frames) {
  frames = 0;
  if (resampler_ == nullptr || swr_get_delay(resampler_, format_.sampleRate) <= 0) return true;
  const int capacity = swr_get_out_samples(resampler_, 0);
  if (capacity <= 0) return true;
  out.resize(static_cast<size_t>(capacity) * static_cast<size_t>(format_.channels));
  auto* data = reinterpret_cast<uint8_t*>(out.data());
  const int converted = swr_convert(resampler_, &data, capacity, nullptr, 0);
  if (converted < 0) return false;
  frames = static_cast<size_t>(converted);
  return true;
}

}  // namespace engine
