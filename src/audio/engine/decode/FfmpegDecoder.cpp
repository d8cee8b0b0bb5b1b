// Opening and reading for the FFmpeg decoder: the codec, the length, and reads out of the
// converted frames. Decoding a frame is FfmpegFrames.cpp's, seeking FfmpegSeek.cpp's.
#include "FfmpegDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "CodecState.h"
#include "FfmpegLength.h"
#include "FfmpegStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace engine {

FfmpegStream::~FfmpegStream() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
}

Error FfmpegStream::open(std::shared_ptr<const SourceFile> source, LengthCount count,
                         CountProgress* progress) {
  if (const Error error = input_.open(source); error != Error::None) return error;
  if (const Error error = openCodec(); error != Error::None) return error;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (packet_ == nullptr || frame_ == nullptr) return Error::OutOfMemory;
  if (count == LengthCount::Later && mayCountLater()) {
    Error error = Error::None;
    if (openCountingLater(error) || error != Error::None) return error;
  }

  int64_t counted = 0;
  bool countedByReading = false;
  if (const Error error = countFrames(counted, countedByReading, progress); error != Error::None) {
    return error;
  }
  // Counting read every packet, and the container indexed them. Once the index has been
  // thinned to its size limit, decoding from the start again would put each packet back
  // into it, moving the rest of it every time (a sixth of the whole analysis of a 10-minute
  // 96 kHz WAV): a container opened afresh starts its index empty instead. An index that
  // was never thinned only takes its own entries again, so the container the count read
  // is rewound and decoded: a short file's container is opened and probed once.
  if (!(countedByReading && input_.indexWasThinned() ? restart() : rewind())) {
    return Error::FileFormat;
  }

  // The first frame tells the real output format (an SBR stream doubles its rate).
  if (!decodeNextFrame()) return Error::FileFormat;
  const int outputRate = format().sampleRate;
  const int codecRate = codec_->sample_rate > 0 ? codec_->sample_rate : outputRate;
  if (codecRate != outputRate && codecRate > 0) {
    counted = av_rescale(counted, outputRate, codecRate);
    timeline_.reset();  // counted at another rate; seeks go the way of an ordinary file
  }
  lengthFrames_ = counted;
  if (lengthFrames_ <= 0) return Error::FileFormat;
  return Error::None;
}

bool FfmpegStream::mayCountLater() const {
  const std::string_view container = input_.container()->iformat->name;
  bool listed = false;
  for (std::string_view name : {"flac", "wav", "w64", "aiff", "ogg", "mp3"}) {
    listed = listed || container == name;
  }
  const int64_t duration = input_.container()->duration;  // AV_TIME_BASE units, a header's word
  if (!listed || duration == AV_NOPTS_VALUE ||
      duration < static_cast<int64_t>(kCountLaterSeconds * AV_TIME_BASE)) {
    return false;
  }
  // A kept count costs nothing at open, nor does a length the container's structure gives.
  return !lengthWithoutCounting(input_);
}

// The count goes to a stream of its own over the same open file, and this one decodes its
// first frame straight from the container as opened. A stream whose first frame comes at
// another rate than the codec's (an SBR stream) is counted at open after all, from a
// container opened afresh, since its count is rescaled there; error says why when the
// stream cannot be opened either way.
bool FfmpegStream::openCountingLater(Error& error) {
  if (!decodeNextFrame()) {
    error = Error::FileFormat;
    return false;
  }
  const int codecRate = codec_->sample_rate > 0 ? codec_->sample_rate : format().sampleRate;
  if (codecRate != format().sampleRate) {
    if (!restart()) error = Error::FileFormat;
    return false;
  }
  auto source = input_.source();
  deferred_ =
      std::make_shared<DeferredCount>([source](CountProgress& progress, CountedLength& counted) {
        FfmpegStream counter;
        const Error opened = counter.open(source, LengthCount::AtOpen, &progress);
        if (opened == Error::None) counted = counter.countedLength();
        return opened;
      });
  lengthFrames_ = kLengthNotCounted;
  return true;
}

CountedLength FfmpegStream::countedLength() const {
  return CountedLength{lengthFrames_, firstPacket_.pts, firstPacket_.skip, timeline_};
}

void FfmpegStream::takeDeferredCount() {
  if (deferred_ == nullptr) return;
  const CountedLength& counted = deferred_->counted();
  lengthFrames_ = counted.frames;
  firstPacket_ = FirstPacketPriming{counted.firstPacketPts, counted.firstPacketSkip};
  timeline_ = counted.timeline;
  deferred_.reset();
  indexCheckpoints();
}

Error FfmpegStream::openCodec() {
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

// The stream's length in frames at its own rate (FfmpegLength), taking over what the
// count found out about the stream for decoding and seeking.
Error FfmpegStream::countFrames(int64_t& frames, bool& countedByReading, CountProgress* progress) {
  CountedLength counted;
  const CountByDecoding byDecoding = [this](const CountedLength& fromPackets) {
    takeOver(fromPackets);
    return rewind() ? std::optional<int64_t>(countFramesByDecoding()) : std::nullopt;
  };
  if (const Error error = countLength(input_, byDecoding, counted, countedByReading, progress);
      error != Error::None) {
    return error;
  }
  takeOver(counted);
  frames = counted.frames;
  return Error::None;
}

void FfmpegStream::takeOver(const CountedLength& counted) {
  firstPacket_ = FirstPacketPriming{counted.firstPacketPts, counted.firstPacketSkip};
  timeline_ = counted.timeline;
  indexCheckpoints();
}

int64_t FfmpegStream::countFramesByDecoding() {
  int64_t frames = 0;
  while (decodeNextFrame()) {
    frames += static_cast<int64_t>(pendingFrames_);
    pendingFrames_ = pendingOffset_ = 0;
  }
  return frames;
}

void FfmpegStream::resetDecoding() {
  avcodec_flush_buffers(codec_);
  converter_.reset();
  draining_ = false;
  ended_ = false;
  pendingOffset_ = pendingFrames_ = 0;
  forgetDamageState();
}

size_t FfmpegStream::read(float* out, size_t maxFrames) {
  const size_t channels = static_cast<size_t>(format().channels);
  size_t done = 0;
  while (done < maxFrames) {
    if (pendingOffset_ == pendingFrames_) {
      // A frame that fits whole in what is left of out is converted straight into it.
      direct_ = {out + done * channels, maxFrames - done, 0};
      const bool decoded = decodeNextFrame();
      const size_t directFrames = direct_.frames;
      direct_ = {};
      if (!decoded) break;
      if (directFrames > 0) {
        done += directFrames;
        continue;
      }
    }
    const size_t n = std::min(maxFrames - done, pendingFrames_ - pendingOffset_);
    std::memcpy(out + done * channels, pending_.data() + pendingOffset_ * channels,
                n * channels * sizeof(float));
    pendingOffset_ += n;
    done += n;
  }
  return done;
}

bool FfmpegStream::resumesExactlyAfterRunIn() const {
  return codecResumesExactly(input_.stream()->codecpar->codec_id);
}

double FfmpegStream::runInSeconds() const {
  return codecRunInSeconds(input_.stream()->codecpar->codec_id);
}

// The codec's long name from FFmpeg's table; the resolution as the decoder reads it from the
// stream (a 24-bit FLAC or WAV decodes into 32-bit integers and says 24 in
// bits_per_raw_sample), else the decoded sample format's size. A lossy codec stores no
// resolution: its decoder's float output says nothing about the file.
SourceEncoding FfmpegStream::encoding() const {
  SourceEncoding encoding;
  const AVCodecParameters* params = input_.stream()->codecpar;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(params->codec_id);
  if (descriptor != nullptr) {
    encoding.codec = descriptor->long_name != nullptr ? descriptor->long_name : descriptor->name;
    if ((descriptor->props & AV_CODEC_PROP_LOSSY) != 0) return encoding;
  }
  if (codec_ == nullptr) return encoding;
  const auto format = codec_->sample_fmt;
  encoding.floatSamples = av_sample_fmt_is_planar(format) != 0
                              ? av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_FLT ||
                                    av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_DBL
                              : format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_DBL;
  if (codec_->bits_per_raw_sample > 0) {
    encoding.bitsPerSample = codec_->bits_per_raw_sample;
  } else if (params->bits_per_raw_sample > 0) {
    encoding.bitsPerSample = params->bits_per_raw_sample;
  } else if (format != AV_SAMPLE_FMT_NONE) {
    encoding.bitsPerSample = av_get_bytes_per_sample(format) * 8;
  }
  return encoding;
}

DecoderOpenResult openFfmpegDecoder(std::shared_ptr<const SourceFile> source, LengthCount count) {
  // Damaged files make FFmpeg talk on stderr; our callers report through error codes.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto decoder = std::make_unique<FfmpegStream>();
  const Error error = decoder->open(std::move(source), count);
  if (error != Error::None) return {nullptr, error};
  return {std::move(decoder), Error::None};
}

DecoderOpenResult openFfmpegDecoder(const std::string& path) {
  auto source = std::make_shared<SourceFile>();
  if (const Error error = source->open(path); error != Error::None) return {nullptr, error};
  return openFfmpegDecoder(std::move(source));
}

}  // namespace engine
