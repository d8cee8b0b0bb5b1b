/*
 * Decodes one audio stream of a file from start to end and reduces it to a murmur3 digest, which
 * covers the codec id, each decoded frame's format, rate, channel count and samples, and last the
 * total sample count. Packets flow from the demuxer to the decoder, whose frames are drained into
 * the hash after each packet and once more after the final flush. A failure to open, read or
 * decode gives no digest and sets error, so a partial decode never passes for a whole one.
 */
#include "DecodedDigest.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/murmur3.h>
}

#include <memory>

namespace tags {

namespace {

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct HashFreer {
  void operator()(AVMurMur3* hash) const { av_free(hash); }
};

std::string ffmpegError(const char* what, int code) {
  // av_strerror fills the buffer even for a code it does not know, so its result needs no check.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// Feeds the frame's samples, every plane, to the hash.
void hashFrame(AVMurMur3* hash, const AVFrame* frame) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  // Planar audio has one plane per channel, packed audio a single interleaved one. 1024 stereo
  // samples make two planes of 4096 bytes as planar float, or one of 4096 bytes as packed 16-bit.
  // The size comes from the sample count, not from linesize, which may include padding that would
  // make the digest vary.
  const int planes = planar ? channels : 1;
  const std::size_t planeBytes = static_cast<std::size_t>(frame->nb_samples) *
                                 av_get_bytes_per_sample(format) * (planar ? 1 : channels);
  for (int plane = 0; plane < planes; ++plane) {
    // extended_data reaches every plane, while data holds just the first eight.
    av_murmur3_update(hash, frame->extended_data[plane], planeBytes);
  }
}

void hashValue(AVMurMur3* hash, std::int64_t value) {
  av_murmur3_update(hash, reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
}

}  // namespace

std::optional<Digest> decodedDigest(const std::string& path, const DecodeChoice& choice,
                                    std::string& error) {
  AVFormatContext* rawFormat = nullptr;
  // On failure avformat_open_input leaves nothing to free, so the owning pointer is made after
  // this check.
  if (const int code = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr); code < 0) {
    error = ffmpegError("cannot open it for decoding", code);
    return std::nullopt;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
  if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0) {
    error = ffmpegError("cannot read its streams", code);
    return std::nullopt;
  }
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || codec == nullptr) {
    error = "no audio stream to decode";
    return std::nullopt;
  }
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder ||
      avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0) {
    error = "out of memory";
    return std::nullopt;
  }
  if (choice.opusOutputGainQ78 && decoder->codec_id == AV_CODEC_ID_OPUS &&
      decoder->extradata_size >= 18) {
    // The ID header is the decoder's extra data; bytes 16 and 17 its output gain (RFC 7845
    // section 5.1), read once when the decoder opens.
    const auto bits =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(*choice.opusOutputGainQ78));
    // Low byte first: a gain of -256 (-1 dB in Q7.8) is 0xFF00, stored as 0x00 then 0xFF. This
    // changes the decoder's own copy of the extradata, not the stream's parameters.
    decoder->extradata[16] = static_cast<std::uint8_t>(bits & 0xff);
    decoder->extradata[17] = static_cast<std::uint8_t>(bits >> 8);
  }
  decoder->thread_count = 1;
  if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0) {
    error = ffmpegError("cannot open its decoder", code);
    return std::nullopt;
  }
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVMurMur3, HashFreer> hash(av_murmur3_alloc());
  if (!packet || !frame || !hash) {
    error = "out of memory";
    return std::nullopt;
  }
  av_murmur3_init(hash.get());
  hashValue(hash.get(), decoder->codec_id);
  std::int64_t samples = 0;
  // Takes every frame the decoder has ready; false on a decoding failure.
  const auto drain = [&]() {
    for (;;) {
      const int code = avcodec_receive_frame(decoder.get(), frame.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        error = ffmpegError("cannot decode it", code);
        return false;
      }
      // Hashed per frame, so a change of format midway counts, and so does the same audio split
      // into frames differently.
      hashValue(hash.get(), frame->format);
      hashValue(hash.get(), frame->sample_rate);
      hashValue(hash.get(), frame->ch_layout.nb_channels);
      hashFrame(hash.get(), frame.get());
      samples += frame->nb_samples;
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    const int code = av_read_frame(format.get(), packet.get());
    if (code == AVERROR_EOF) break;
    if (code < 0) {
      error = ffmpegError("cannot read it", code);
      return std::nullopt;
    }
    if (packet->stream_index == stream) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        error = ffmpegError("cannot decode it", sent);
        return std::nullopt;
      }
      // Emptying the decoder here leaves it ready to accept the next packet.
      if (!drain()) return std::nullopt;
    } else {
      av_packet_unref(packet.get());
    }
  }
  // A null packet starts the flush: without it, frames the decoder still holds back would be
  // missing from the digest.
  avcodec_send_packet(decoder.get(), nullptr);
  if (!drain()) return std::nullopt;
  hashValue(hash.get(), samples);
  Digest digest{};
  av_murmur3_final(hash.get(), digest.data());
  return digest;
}

}  // namespace tags
