// Decoding and seeking for the FFmpeg decoder: the codec, conversion to interleaved float,
// priming, and sample-exact seeks. The file and its container are FfmpegInput's; the
// length is counted in FfmpegLength.
#include "FfmpegDecoder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "CodecState.h"
#include "FfmpegInput.h"
#include "FfmpegLength.h"
#include "PacketTimeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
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

int64_t framePts(const AVFrame* frame) {
  return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}

class FfmpegDecoder final : public Decoder {
 public:
  ~FfmpegDecoder() override {
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    av_channel_layout_uninit(&outLayout_);
    av_channel_layout_uninit(&resamplerInLayout_);
  }

  Error open(std::shared_ptr<const SourceFile> source);

  const AudioFormat& format() const override { return audioFormat_; }
  int64_t lengthFrames() const override { return lengthFrames_; }
  size_t read(float* out, size_t maxFrames) override;
  bool seek(int64_t frame) override;
  bool resumesExactlyAfterRunIn() const override {
    return codecResumesExactly(input_.stream()->codecpar->codec_id);
  }

 private:
  Error openCodec();
  bool restart();
  // countedByReading: the packets were read now (no earlier count was kept).
  Error countFrames(int64_t& frames, bool& countedByReading);
  void takeOver(const CountedLength& counted);
  int64_t countFramesByDecoding();
  bool rewind();
  bool decodeNextFrame();
  void markPriming(AVPacket* packet) const;
  int64_t unheardPriming(const AVFrame* frame) const;
  void dropPendingFront(int64_t frames);
  bool convertFrame();
  bool flushResampler();
  bool configureResampler(const AVFrame* frame);
  void resetDecoding();
  bool segmented() const;
  int64_t sampleIndexOf(int64_t pts) const;
  bool placeFirstTimedFrame(int64_t frame, const PacketTimeline::Checkpoint* anchor);
  bool seekByTimestamp(int64_t frame, int64_t landing);
  bool seekFromCheckpoint(int64_t frame, int64_t landing);
  bool skipTo(int64_t frame);

  FfmpegInput input_;  // the file and its container; stream() is the one decoded
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVChannelLayout outLayout_{};
  // What the resampler was set up for, to notice a change of input format.
  int resamplerInFormat_ = -1;
  int resamplerInRate_ = 0;
  AVChannelLayout resamplerInLayout_{};

  AudioFormat audioFormat_;
  int64_t lengthFrames_ = 0;
  // Where the stream's samples lie (see PacketTimeline); null when its samples were not
  // counted at the decoded rate, and the stream is then sought as one segment. Never
  // changed once counted, so shared with LengthCache and other opens of the file.
  std::shared_ptr<const PacketTimeline> timeline_;
  int64_t startPts_ = AV_NOPTS_VALUE;  // pts of the first decoded frame, the origin of positions
  int64_t lastFramePts_ = AV_NOPTS_VALUE;
  // Some demuxers mark the priming of the first packet only the first time they read
  // it; a rewind marks it again so the start always decodes the same way.
  int64_t firstPacketPts_ = AV_NOPTS_VALUE;
  int64_t firstPacketSkip_ = 0;  // samples
  bool draining_ = false;
  bool ended_ = false;
  // The file did not open again for a restart: nothing more is decoded or sought, reads
  // end after the frames already converted.
  bool lost_ = false;
  int failedPackets_ = 0;

  std::vector<float> pending_;  // converted frames not yet read
  size_t pendingOffset_ = 0;    // in frames
  size_t pendingFrames_ = 0;
  int64_t pendingStart_ = 0;  // sample index of pending_[0]
  int64_t nextSample_ = 0;    // sample index of the next decoded frame
};

Error FfmpegDecoder::open(std::shared_ptr<const SourceFile> source) {
  if (const Error error = input_.open(std::move(source)); error != Error::None) return error;
  if (const Error error = openCodec(); error != Error::None) return error;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (packet_ == nullptr || frame_ == nullptr) return Error::OutOfMemory;

  int64_t counted = 0;
  bool countedByReading = false;
  if (const Error error = countFrames(counted, countedByReading); error != Error::None) {
    return error;
  }
  // Counting read every packet, and the container indexed them, thinned to its size limit
  // (1 MiB). Decoding from the start again would put each packet back into the thinned
  // index, moving the rest of it every time (a sixth of the whole analysis of a 10-minute
  // 96 kHz WAV). A container opened afresh starts its index empty instead.
  if (!(countedByReading ? restart() : rewind())) return Error::FileFormat;

  // The first frame tells the real output format (an SBR stream doubles its rate).
  if (!decodeNextFrame()) return Error::FileFormat;
  const int codecRate = codec_->sample_rate > 0 ? codec_->sample_rate : audioFormat_.sampleRate;
  if (codecRate != audioFormat_.sampleRate && codecRate > 0) {
    counted = av_rescale(counted, audioFormat_.sampleRate, codecRate);
    timeline_.reset();  // counted at another rate; seeks go the way of an ordinary file
  }
  lengthFrames_ = counted;
  if (lengthFrames_ <= 0) return Error::FileFormat;
  return Error::None;
}

Error FfmpegDecoder::openCodec() {
  avcodec_free_context(&codec_);
  const AVCodecParameters* params = input_.stream()->codecpar;
  if (params->ch_layout.nb_channels > kMaxChannels || params->sample_rate > kMaxSampleRate ||
      params->sample_rate < 0) {
    return Error::FileFormat;
  }
  const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
  if (decoder == nullptr) return Error::FileFormat;
  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr) return Error::OutOfMemory;
  if (avcodec_parameters_to_context(codec_, params) < 0) return Error::FileFormat;
  codec_->pkt_timebase = input_.stream()->time_base;
  codec_->thread_count = 1;  // the caller's thread alone
  if (avcodec_open2(codec_, decoder, nullptr) < 0) return Error::FileFormat;
  return Error::None;
}

// Back to the start by opening the container and the decoder afresh: the one way to
// the start that does not search by timestamp, for files whose timestamps go back
// (joined or chained), where a timestamp names more than one place. The decoder is
// opened again too, since a chained link may have set it up for itself.
// A file cut short or replaced since it was opened may not open again: the container
// and the codec are then gone, so the decoder is lost (see lost_).
bool FfmpegDecoder::restart() {
  if (input_.reopen() != Error::None || openCodec() != Error::None) {
    lost_ = true;
    ended_ = true;
    return false;
  }
  resetDecoding();
  nextSample_ = 0;
  return true;
}

// The stream's length in frames at its own rate (FfmpegLength), taking over what the
// count found out about the stream for decoding and seeking.
Error FfmpegDecoder::countFrames(int64_t& frames, bool& countedByReading) {
  CountedLength counted;
  const CountByDecoding byDecoding = [this](const CountedLength& fromPackets) {
    takeOver(fromPackets);
    return rewind() ? std::optional<int64_t>(countFramesByDecoding()) : std::nullopt;
  };
  if (const Error error = countLength(input_, byDecoding, counted, countedByReading);
      error != Error::None) {
    return error;
  }
  takeOver(counted);
  frames = counted.frames;
  return Error::None;
}

void FfmpegDecoder::takeOver(const CountedLength& counted) {
  firstPacketPts_ = counted.firstPacketPts;
  firstPacketSkip_ = counted.firstPacketSkip;
  timeline_ = counted.timeline;
}

int64_t FfmpegDecoder::countFramesByDecoding() {
  int64_t frames = 0;
  while (decodeNextFrame()) {
    frames += static_cast<int64_t>(pendingFrames_);
    pendingFrames_ = pendingOffset_ = 0;
  }
  return frames;
}

bool FfmpegDecoder::rewind() {
  if (timeline_ != nullptr && !timeline_->timestampsIncrease()) return restart();
  int64_t start = input_.stream()->start_time != AV_NOPTS_VALUE ? input_.stream()->start_time : 0;
  if (firstPacketPts_ != AV_NOPTS_VALUE) start = std::min(start, firstPacketPts_);
  if (avformat_seek_file(input_.container(), input_.stream()->index, INT64_MIN, start, start, 0) <
          0 &&
      av_seek_frame(input_.container(), input_.stream()->index, start, AVSEEK_FLAG_BACKWARD) < 0 &&
      avio_seek(input_.container()->pb, 0, SEEK_SET) < 0) {
    return false;
  }
  resetDecoding();
  nextSample_ = 0;
  return true;
}

void FfmpegDecoder::resetDecoding() {
  avcodec_flush_buffers(codec_);
  if (resampler_ != nullptr) {
    swr_free(&resampler_);
    resamplerInFormat_ = -1;
  }
  draining_ = false;
  ended_ = false;
  pendingOffset_ = pendingFrames_ = 0;
}

bool FfmpegDecoder::configureResampler(const AVFrame* frame) {
  if (resampler_ != nullptr && frame->format == resamplerInFormat_ &&
      frame->sample_rate == resamplerInRate_ &&
      av_channel_layout_compare(&frame->ch_layout, &resamplerInLayout_) == 0) {
    return true;
  }
  if (resampler_ != nullptr && !flushResampler()) return false;
  swr_free(&resampler_);

  if (audioFormat_.channels == 0) {
    // The first frame fixes the channel's format.
    if (frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > kMaxChannels ||
        frame->sample_rate <= 0 || frame->sample_rate > kMaxSampleRate) {
      return false;
    }
    if (av_channel_layout_copy(&outLayout_, &frame->ch_layout) < 0) return false;
    audioFormat_.sampleRate = frame->sample_rate;
    audioFormat_.channels = frame->ch_layout.nb_channels;
    audioFormat_.speakers = speakersOf(frame->ch_layout);
    if (outLayout_.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_uninit(&outLayout_);
      av_channel_layout_default(&outLayout_, audioFormat_.channels);
    }
  }
  if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0) return false;

  // Same channel count: take the frame as laid out like the output, so that an
  // unspecified order is never remixed.
  AVChannelLayout inLayout{};
  if (frame->ch_layout.nb_channels == audioFormat_.channels) {
    av_channel_layout_copy(&inLayout, &outLayout_);
  } else if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  } else {
    av_channel_layout_copy(&inLayout, &frame->ch_layout);
  }
  const int made = swr_alloc_set_opts2(
      &resampler_, &outLayout_, AV_SAMPLE_FMT_FLT, audioFormat_.sampleRate, &inLayout,
      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (made < 0 || swr_init(resampler_) < 0) {
    swr_free(&resampler_);
    return false;
  }
  resamplerInFormat_ = frame->format;
  resamplerInRate_ = frame->sample_rate;
  av_channel_layout_uninit(&resamplerInLayout_);
  av_channel_layout_copy(&resamplerInLayout_, &frame->ch_layout);
  return true;
}

bool FfmpegDecoder::convertFrame() {
  if (!configureResampler(frame_)) return false;
  const int capacity = swr_get_out_samples(resampler_, frame_->nb_samples);
  if (capacity <= 0) return true;
  const size_t channels = static_cast<size_t>(audioFormat_.channels);
  pending_.resize(static_cast<size_t>(capacity) * channels);
  auto* out = reinterpret_cast<uint8_t*>(pending_.data());
  const int converted =
      swr_convert(resampler_, &out, capacity, const_cast<const uint8_t**>(frame_->extended_data),
                  frame_->nb_samples);
  if (converted < 0) return false;
  pendingFrames_ = static_cast<size_t>(converted);
  pendingOffset_ = 0;
  return true;
}

// What a rate-converting resampler still holds at the end of the data.
bool FfmpegDecoder::flushResampler() {
  if (resampler_ == nullptr || swr_get_delay(resampler_, audioFormat_.sampleRate) <= 0) return true;
  const int capacity = swr_get_out_samples(resampler_, 0);
  if (capacity <= 0) return true;
  pending_.resize(static_cast<size_t>(capacity) * static_cast<size_t>(audioFormat_.channels));
  auto* out = reinterpret_cast<uint8_t*>(pending_.data());
  const int converted = swr_convert(resampler_, &out, capacity, nullptr, 0);
  if (converted < 0) return false;
  pendingFrames_ = static_cast<size_t>(converted);
  pendingOffset_ = 0;
  return true;
}

// In Ogg, samples timestamped before 0 are priming, never heard. The decoder drops the
// first link's by the container's marks; a chained link's first block comes out, so it
// is dropped here, as its length was counted. In samples of the decoded rate.
int64_t FfmpegDecoder::unheardPriming(const AVFrame* frame) const {
  if (!input_.isOgg() || frame->pts == AV_NOPTS_VALUE || frame->pts >= 0 ||
      frame->sample_rate <= 0) {
    return 0;
  }
  return av_rescale_q(-frame->pts, input_.stream()->time_base, AVRational{1, frame->sample_rate});
}

void FfmpegDecoder::dropPendingFront(int64_t frames) {
  const size_t dropped =
      static_cast<size_t>(std::min<int64_t>(frames, static_cast<int64_t>(pendingFrames_)));
  const size_t channels = static_cast<size_t>(audioFormat_.channels);
  std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(dropped * channels),
            pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrames_ * channels),
            pending_.begin());
  pendingFrames_ -= dropped;
}

void FfmpegDecoder::markPriming(AVPacket* packet) const {
  if (firstPacketSkip_ <= 0 || packet->pts != firstPacketPts_ ||
      av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr) {
    return;
  }
  uint8_t* mark = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
  if (mark != nullptr) {
    std::memset(mark, 0, 10);
    AV_WL32(mark, static_cast<uint32_t>(firstPacketSkip_));
  }
}

// Decodes until one frame's samples sit in pending_. False at the end.
bool FfmpegDecoder::decodeNextFrame() {
  if (ended_) return false;
  constexpr int kMaxFailedPackets = 1000;  // a file of nothing but damage ends here
  for (;;) {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) {
      // Only a timestamp the container gave can place a frame; guesses can be off.
      lastFramePts_ = frame_->pts;
      int64_t bestPts = framePts(frame_);
      const int64_t unheard = unheardPriming(frame_);
      const bool converted = convertFrame();
      av_frame_unref(frame_);
      if (!converted) {
        ended_ = true;
        return false;
      }
      if (unheard > 0) {
        dropPendingFront(unheard);
        lastFramePts_ = bestPts = 0;
      }
      if (startPts_ == AV_NOPTS_VALUE) startPts_ = bestPts;
      if (pendingFrames_ == 0) continue;
      pendingStart_ = nextSample_;
      nextSample_ += static_cast<int64_t>(pendingFrames_);
      return true;
    }
    if (received == AVERROR_EOF) {
      ended_ = true;
      if (flushResampler() && pendingFrames_ > 0) {
        pendingStart_ = nextSample_;
        nextSample_ += static_cast<int64_t>(pendingFrames_);
        return true;
      }
      return false;
    }
    if (received != AVERROR(EAGAIN)) {
      ended_ = true;
      return false;
    }
    if (draining_) {
      ended_ = true;
      return false;
    }
    const int readResult = av_read_frame(input_.container(), packet_);
    if (readResult < 0) {
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index == input_.stream()->index) {
      markPriming(packet_);
      // A damaged packet is skipped; the rest of the file still decodes.
      if (avcodec_send_packet(codec_, packet_) < 0 && ++failedPackets_ > kMaxFailedPackets) {
        av_packet_unref(packet_);
        ended_ = true;
        return false;
      }
    }
    av_packet_unref(packet_);
  }
}

size_t FfmpegDecoder::read(float* out, size_t maxFrames) {
  const size_t channels = static_cast<size_t>(audioFormat_.channels);
  size_t done = 0;
  while (done < maxFrames) {
    if (pendingOffset_ == pendingFrames_) {
      if (!decodeNextFrame()) break;
    }
    const size_t n = std::min(maxFrames - done, pendingFrames_ - pendingOffset_);
    std::memcpy(out + done * channels, pending_.data() + pendingOffset_ * channels,
                n * channels * sizeof(float));
    pendingOffset_ += n;
    done += n;
  }
  return done;
}

bool FfmpegDecoder::segmented() const {
  return timeline_ != nullptr && timeline_->segments().size() > 1;
}

// The sample a decoded frame's timestamp names. The first segment counts from the
// first decoded frame, as an ordinary file does; later ones from where they start.
int64_t FfmpegDecoder::sampleIndexOf(int64_t pts) const {
  if (segmented()) {
    const PacketTimeline::Segment& segment = timeline_->segmentAtPts(pts);
    if (&segment != &timeline_->segments().front()) return timeline_->sampleAt(segment, pts);
  }
  const int64_t origin = startPts_ != AV_NOPTS_VALUE ? startPts_ : 0;
  return av_rescale_q_rnd(pts - origin, input_.stream()->time_base,
                          AVRational{1, audioFormat_.sampleRate},
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Decodes forward, dropping samples, until the next read starts at frame.
bool FfmpegDecoder::skipTo(int64_t frame) {
  for (;;) {
    const int64_t pendingEnd = pendingStart_ + static_cast<int64_t>(pendingFrames_);
    if (pendingFrames_ > 0 && frame < pendingEnd) {
      if (frame < pendingStart_) return false;
      pendingOffset_ = static_cast<size_t>(frame - pendingStart_);
      return true;
    }
    if (!decodeNextFrame()) return frame == nextSample_;
  }
}

// After landing somewhere before frame: places the first frame that carries a
// timestamp (through anchor, the packet decoding restarted from, when given) and
// decodes on to frame. Frames before it lie before the target, which is preroll
// further on.
bool FfmpegDecoder::placeFirstTimedFrame(int64_t frame, const PacketTimeline::Checkpoint* anchor) {
  constexpr int kMaxUnplacedFrames = 64;
  for (int i = 0; i < kMaxUnplacedFrames && decodeNextFrame(); ++i) {
    if (lastFramePts_ == AV_NOPTS_VALUE) continue;
    pendingStart_ = anchor != nullptr
                        ? timeline_->sampleAt(PacketTimeline::Segment{anchor->sample, anchor->pts},
                                              lastFramePts_)
                        : sampleIndexOf(lastFramePts_);
    nextSample_ = pendingStart_ + static_cast<int64_t>(pendingFrames_);
    return pendingStart_ <= frame && skipTo(frame);
  }
  return false;
}

// Through the container's own seeking, which finds a timestamp: for files whose
// timestamps only increase, where each names one place.
bool FfmpegDecoder::seekByTimestamp(int64_t frame, int64_t landing) {
  int64_t target = 0;
  if (segmented() && &timeline_->segmentAtSample(landing) != &timeline_->segments().front()) {
    target = timeline_->ptsAt(timeline_->segmentAtSample(landing), landing);
  } else {
    const int64_t origin = startPts_ != AV_NOPTS_VALUE ? startPts_ : 0;
    target = origin + av_rescale_q(landing, AVRational{1, audioFormat_.sampleRate},
                                   input_.stream()->time_base);
  }
  if (avformat_seek_file(input_.container(), input_.stream()->index, INT64_MIN, target, target, 0) <
      0)
    return false;
  resetDecoding();
  return placeFirstTimedFrame(frame, nullptr);
}

// For files whose timestamps go back: from the start again, reading (not decoding)
// the packets before the checkpoint at or before landing, then decoding from it. Only
// reading, so the work is that of reading the file up to there. Packets that hold no
// audio of their own (a chained link's codec headers) still go to the decoder.
bool FfmpegDecoder::seekFromCheckpoint(int64_t frame, int64_t landing) {
  const PacketTimeline::Checkpoint* checkpoint = timeline_->checkpointBefore(landing);
  if (checkpoint == nullptr || !restart()) return false;
  for (int64_t ordinal = 0; ordinal < checkpoint->packet;) {
    if (av_read_frame(input_.container(), packet_) < 0) return false;
    if (packet_->stream_index == input_.stream()->index) {
      if (packet_->duration <= 0 && avcodec_send_packet(codec_, packet_) >= 0) {
        while (avcodec_receive_frame(codec_, frame_) == 0) av_frame_unref(frame_);
      }
      ++ordinal;
    }
    av_packet_unref(packet_);
  }
  return placeFirstTimedFrame(frame, checkpoint);
}

bool FfmpegDecoder::seek(int64_t frame) {
  if (lost_) return false;
  const int64_t readPosition = pendingStart_ + static_cast<int64_t>(pendingOffset_);
  if (frame == readPosition && pendingOffset_ < pendingFrames_) return true;
  if (frame >= readPosition && frame - readPosition < audioFormat_.sampleRate / 2) {
    return skipTo(frame);  // a short step forward is quicker decoded than sought
  }

  // Land somewhat before the target: lossy decoders need a run-in to sound right.
  // Ogg gives no timestamps to the packets of the last page after a seek into it, and
  // wrong ones to some, so there we land well before and count from an earlier page.
  const int64_t preroll = audioFormat_.sampleRate / 10 + input_.stream()->codecpar->seek_preroll +
                          (input_.isOgg() ? 3 * int64_t{audioFormat_.sampleRate} : 0);
  if (frame > preroll && startPts_ != AV_NOPTS_VALUE) {
    const int64_t landing = frame - preroll;
    const bool placed = timeline_ == nullptr || timeline_->timestampsIncrease()
                            ? seekByTimestamp(frame, landing)
                            : seekFromCheckpoint(frame, landing);
    if (placed) return true;
  }
  // Sample-exact fallback: from the start, dropping what comes before frame.
  if (!rewind()) return false;
  return skipTo(frame);
}

}  // namespace

DecoderOpenResult openFfmpegDecoder(std::shared_ptr<const SourceFile> source) {
  // Damaged files make FFmpeg talk on stderr; our callers report through error codes.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto decoder = std::make_unique<FfmpegDecoder>();
  const Error error = decoder->open(std::move(source));
  if (error != Error::None) return {nullptr, error};
  return {std::move(decoder), Error::None};
}

DecoderOpenResult openFfmpegDecoder(const std::string& path) {
  auto source = std::make_shared<SourceFile>();
  if (const Error error = source->open(path); error != Error::None) return {nullptr, error};
  return openFfmpegDecoder(std::move(source));
}

}  // namespace engine
