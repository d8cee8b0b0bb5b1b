#include "SameFormatCopy.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/BASS.h"
#include "audio/measure/PendingFile.h"
#include "tags/CarriedTags.h"

namespace analyse {

namespace {

constexpr int kBlockFrames = 16384;
constexpr int kAvioBufferBytes = 1 << 16;
// An encoder that takes frames of any length gets them in pieces of this many.
constexpr int kVariableFrameSamples = 4096;
// A source whose bit rate the container does not tell is encoded at this per channel.
constexpr std::int64_t kFallbackBitRatePerChannel = 96000;

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    if (context->pb != nullptr) {
      av_freep(&context->pb->buffer);
      avio_context_free(&context->pb);
    }
    avformat_free_context(context);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoCloser {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// What the source's container says of its audio.
struct SourceStream {
  AVCodecID codec = AV_CODEC_ID_NONE;
  std::int64_t bitRate = 0;  // bits per second; 0 when not told
  bool lossy = false;
  AVDictionary* tags = nullptr;  // the container's and the stream's, owned by the caller
};

// The dictionary without the tags that describe the source alone (tags/CarriedTags.h): the
// gain to the source's level is wrong for a copy at another.
void dropSourceOnlyTags(AVDictionary*& dictionary) {
  AVDictionary* kept = nullptr;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (!tags::sourceOnlyTag(entry->key)) av_dict_set(&kept, entry->key, entry->value, 0);
  }
  av_dict_free(&dictionary);
  dictionary = kept;
}

bool probe(const std::string& path, SourceStream& stream, std::string& error) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    error = "FFmpeg cannot open the source";
    return false;
  }
  const std::unique_ptr<AVFormatContext, FormatCloser> input(opened);
  avformat_find_stream_info(input.get(), nullptr);
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = "the source holds no audio stream FFmpeg reads";
    return false;
  }
  const AVStream* audio = input->streams[index];
  stream.codec = audio->codecpar->codec_id;
  stream.bitRate = audio->codecpar->bit_rate > 0 ? audio->codecpar->bit_rate : input->bit_rate;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream.codec);
  stream.lossy = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) != 0 &&
                 (descriptor->props & AV_CODEC_PROP_LOSSLESS) == 0;
  av_dict_copy(&stream.tags, input->metadata, 0);
  av_dict_copy(&stream.tags, audio->metadata, AV_DICT_DONT_OVERWRITE);
  dropSourceOnlyTags(stream.tags);
  return true;
}

// The container TagLib writes the re-encoded copy's tags in, as FFmpeg muxed it; none for a
// container TagLib does not write (the copy keeps the tags FFmpeg gave it).
std::optional<tags::Container> taggedContainer(const AVOutputFormat& muxer, AVCodecID codec) {
  const std::string_view name = muxer.name;
  if (name == "mp3") return tags::Container::Mp3;
  if (name == "ipod" || name == "mp4" || name == "mov") return tags::Container::Mp4;
  if (name == "ogg" || name == "oga" || name == "opus") {
    if (codec == AV_CODEC_ID_VORBIS) return tags::Container::OggVorbis;
    if (codec == AV_CODEC_ID_OPUS) return tags::Container::OggOpus;
  }
  return std::nullopt;
}

// The encoder's sample format nearest the float samples the gain gives.
AVSampleFormat chosenSampleFormat(const AVCodec& encoder) {
  if (encoder.sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat wanted : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT}) {
    for (const AVSampleFormat* f = encoder.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == wanted) return wanted;
    }
  }
  return encoder.sample_fmts[0];
}

bool takesRate(const AVCodec& encoder, int rate) {
  if (encoder.supported_samplerates == nullptr) return true;
  for (const int* r = encoder.supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return true;
  }
  return false;
}

int writeToFile(void* opaque, std::uint8_t* data, int size) {
  const int fd = *static_cast<int*>(opaque);
  int written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(size - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    written += static_cast<int>(n);
  }
  return written;
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence == AVSEEK_SIZE) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return end;
  }
  return ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
}

measure::CopyOutcome failed(std::string words) {
  measure::CopyOutcome outcome;
  outcome.error = std::move(words);
  return outcome;
}

// One encoding: frames from the fifo to packets in the output.
class Encoding {
 public:
  Encoding(AVCodecContext& codec, AVFormatContext& output, AVStream& stream, AVAudioFifo& fifo)
      : codec_(codec), output_(output), stream_(stream), fifo_(fifo) {}

  // Sends count samples of the fifo (all it holds at most); count 0 drains the encoder.
  bool send(int count) {
    std::unique_ptr<AVFrame, FrameCloser> frame;
    if (count > 0) {
      frame.reset(av_frame_alloc());
      if (frame == nullptr) return false;
      frame->nb_samples = count;
      frame->format = codec_.sample_fmt;
      frame->sample_rate = codec_.sample_rate;
      if (av_channel_layout_copy(&frame->ch_layout, &codec_.ch_layout) < 0 ||
          av_frame_get_buffer(frame.get(), 0) < 0 ||
          av_audio_fifo_read(&fifo_, reinterpret_cast<void**>(frame->data), count) != count) {
        return false;
      }
      frame->pts = pts_;
      pts_ += count;
    }
    if (avcodec_send_frame(&codec_, frame.get()) < 0) return false;
    return receive();
  }

 private:
  bool receive() {
    const std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    if (packet == nullptr) return false;
    for (;;) {
      const int got = avcodec_receive_packet(&codec_, packet.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      av_packet_rescale_ts(packet.get(), codec_.time_base, stream_.time_base);
      packet->stream_index = stream_.index;
      if (av_interleaved_write_frame(&output_, packet.get()) < 0) return false;
    }
  }

  AVCodecContext& codec_;
  AVFormatContext& output_;
  AVStream& stream_;
  AVAudioFifo& fifo_;
  std::int64_t pts_ = 0;
};

}  // namespace

SameFormat sameFormatOf(const std::string& source) {
  SameFormat same;
  SourceStream stream;
  if (!probe(source, stream, same.error)) return same;
  av_dict_free(&stream.tags);
  same.lossy = stream.lossy;
  if (same.lossy) {
    same.extension = std::filesystem::path(source).extension().string();
    if (same.extension.empty()) same.error = "the source's name has no extension to keep";
  } else {
    // PCM stays WAV; FLAC, and any other lossless codec, becomes FLAC.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream.codec);
    const bool pcm =
        descriptor != nullptr && std::string_view(descriptor->name).starts_with("pcm_");
    same.lossless = pcm ? measure::CopyFormat::Wav : measure::CopyFormat::Flac;
    same.extension = pcm ? ".wav" : ".flac";
  }
  return same;
}

measure::CopyOutcome writeReencodedCopy(const measure::CopyRequest& request,
                                        const measure::CopyProgress& progress) {
  SourceStream source;
  std::string error;
  if (!probe(request.source, source, error)) return failed(error);
  const std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> tags(&source.tags, av_dict_free);
  const AVCodec* encoder = avcodec_find_encoder(source.codec);
  if (encoder == nullptr) {
    return failed(std::string("this FFmpeg has no encoder for ") + avcodec_get_name(source.codec));
  }

  const measure::ReopenedSource reopened(request.source);
  if (!reopened.error().empty()) return failed(reopened.error());
  const HSTREAM channel = reopened.channel();
  const BASS_CHANNELINFO& info = reopened.info();
  const int rate = static_cast<int>(info.freq);
  const int channels = static_cast<int>(info.chans);
  if (!takesRate(*encoder, rate)) {
    return failed(std::string(encoder->name) + " cannot encode at " + std::to_string(rate) + " Hz");
  }

  const std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(encoder));
  if (codec == nullptr) return failed("out of memory");
  codec->sample_rate = rate;
  av_channel_layout_default(&codec->ch_layout, channels);
  codec->sample_fmt = chosenSampleFormat(*encoder);
  codec->bit_rate = source.bitRate > 0 ? source.bitRate : kFallbackBitRatePerChannel * channels;
  codec->time_base = {1, rate};

  measure::PendingFile pending(request.target);
  if (pending.fd() < 0) return failed("cannot create a file in the folder");
  AVFormatContext* made = nullptr;
  if (avformat_alloc_output_context2(&made, nullptr, nullptr, request.target.c_str()) < 0) {
    return failed("FFmpeg has no container for the name " + request.target);
  }
  const std::unique_ptr<AVFormatContext, OutputCloser> output(made);
  if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (avcodec_open2(codec.get(), encoder, nullptr) < 0) {
    return failed(std::string(encoder->name) + " refuses this rate, layout or bit rate");
  }
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) {
    return failed("out of memory");
  }
  stream->time_base = codec->time_base;
  int fd = pending.fd();
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kAvioBufferBytes));
  output->pb =
      avio_alloc_context(buffer, kAvioBufferBytes, 1, &fd, nullptr, writeToFile, seekInFile);
  if (output->pb == nullptr) {
    av_free(buffer);
    return failed("out of memory");
  }
  output->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Ogg keeps tags with its stream, the other containers with the file: both are given them.
  av_dict_copy(&output->metadata, source.tags, 0);
  av_dict_copy(&stream->metadata, source.tags, 0);
  if (avformat_write_header(output.get(), nullptr) < 0) return failed("cannot write the header");

  SwrContext* resampler = nullptr;
  if (swr_alloc_set_opts2(&resampler, &codec->ch_layout, codec->sample_fmt, rate, &codec->ch_layout,
                          AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
      swr_init(resampler) < 0) {
    swr_free(&resampler);
    return failed("cannot convert the samples for the encoder");
  }
  const std::unique_ptr<SwrContext, ResamplerCloser> converter(resampler);
  const std::unique_ptr<AVAudioFifo, FifoCloser> fifo(
      av_audio_fifo_alloc(codec->sample_fmt, channels, kBlockFrames));
  if (fifo == nullptr) return failed("out of memory");
  const bool anyLength =
      (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || codec->frame_size <= 0;
  const int frameSamples = anyLength ? kVariableFrameSamples : codec->frame_size;
  Encoding encoding(*codec, *output, *stream, *fifo);

  const float gain = static_cast<float>(std::pow(10.0, request.gainDb / 20.0));
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * info.chans);
  uint8_t** converted = nullptr;
  if (av_samples_alloc_array_and_samples(&converted, nullptr, channels, kBlockFrames,
                                         codec->sample_fmt, 0) < 0) {
    return failed("out of memory");
  }
  const std::unique_ptr<uint8_t**, void (*)(uint8_t***)> convertedOwner(&converted,
                                                                        [](uint8_t*** planes) {
                                                                          av_freep(&(*planes)[0]);
                                                                          av_freep(planes);
                                                                        });
  const QWORD totalBytes = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  std::uint64_t doneBytes = 0;
  for (;;) {
    if (progress && !progress(doneBytes, totalBytes == static_cast<QWORD>(-1) ? 0 : totalBytes)) {
      return failed("stopped before the copy was complete; nothing was written");
    }
    const DWORD got = BASS_ChannelGetData(channel, block.data(),
                                          static_cast<DWORD>(block.size() * sizeof(float)));
    if (got == static_cast<DWORD>(-1)) {
      if (BASS_ErrorGetCode() != BASS_ERROR_ENDED) {
        return failed("the source could not be read to its end");
      }
      break;
    }
    doneBytes += got;
    const int frames = static_cast<int>(got / (sizeof(float) * info.chans));
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * info.chans; ++i) {
      block[i] *= gain;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(block.data());
    const int out = swr_convert(converter.get(), converted, kBlockFrames, &in, frames);
    if (out < 0 ||
        av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted), out) != out) {
      return failed("cannot convert the samples for the encoder");
    }
    while (av_audio_fifo_size(fifo.get()) >= frameSamples) {
      if (!encoding.send(frameSamples)) return failed("the encoder failed");
    }
  }
  // The last frame may be short: every encoder FFmpeg offers for these codecs takes it, and the
  // container records the length, so the copy decodes to as many samples as the source.
  if (const int left = av_audio_fifo_size(fifo.get()); left > 0 && !encoding.send(left)) {
    return failed("the encoder failed on the last frame");
  }
  if (!encoding.send(0) || av_write_trailer(output.get()) < 0) {
    return failed("cannot finish the copy");
  }
  avio_flush(output->pb);
  if (output->pb->error < 0) return failed("cannot write the copy");
  // The source's tags again, and its pictures, which FFmpeg's muxers here do not take from a
  // dictionary: written by TagLib where it writes this container.
  if (const auto container = taggedContainer(*output->oformat, source.codec);
      container && !tags::carryTags(request.source, pending.fd(), *container, error)) {
    return failed("cannot give the copy the source's tags: " + error);
  }
  if (!pending.publish(error)) return failed("cannot put the copy in place: " + error);
  measure::CopyOutcome outcome;
  outcome.written = true;
  outcome.sampleFormat = std::string("re-encoded with ") + encoder->name + " at " +
                         std::to_string((codec->bit_rate + 500) / 1000) + " kb/s";
  return outcome;
}

}  // namespace analyse
