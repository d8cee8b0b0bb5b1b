#include "AudioPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tags {

namespace {

using Verdict = PacketComparison::Verdict;
using Bytes = std::span<const std::uint8_t>;

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using PacketPointer = std::unique_ptr<AVPacket, PacketFreer>;

std::string ffmpegError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// One file opened for reading its packets. No stream information is probed for: what that
// would add to the parameters it works out by decoding the first packets, which are compared.
struct Demuxer {
  FormatPointer format;
  // Its audio streams, in the order the file has them.
  std::vector<const AVStream*> audioStreams() const {
    std::vector<const AVStream*> streams;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (isAudio(i)) streams.push_back(format->streams[i]);
    }
    return streams;
  }
  bool isAudio(unsigned index) const {
    return index < format->nb_streams &&
           format->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  }
};

// The container of the file at path, told from its first bytes as avformat_open_input would.
const AVInputFormat* probedContainer(const std::string& path, std::string& error) {
  AVIOContext* io = nullptr;
  if (const int code = avio_open(&io, path.c_str(), AVIO_FLAG_READ); code < 0) {
    error = ffmpegError("cannot open it", code);
    return nullptr;
  }
  const AVInputFormat* container = nullptr;
  const int code = av_probe_input_buffer2(io, &container, path.c_str(), nullptr, 0, 0);
  avio_closep(&io);
  if (code < 0) {
    error = ffmpegError("cannot tell its container", code);
    return nullptr;
  }
  return container;
}

// Opened as container, whose demuxer is then told to probe no packet for another codec than
// its header names: the WAV demuxer would otherwise run every demuxer's probe over the first
// 128 KiB of samples (looking for compressed audio carried as PCM), costing more than the
// rest of the demuxing. Both files are read the same way, and whatever the samples' bytes
// are taken for, the same bytes in the same packets decode the same.
std::optional<Demuxer> openDemuxer(const std::string& path, const AVInputFormat* container,
                                   std::string& error) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "probesize", "32", 0);
  AVFormatContext* raw = nullptr;
  const int code = avformat_open_input(&raw, path.c_str(), container, &options);
  av_dict_free(&options);
  if (code < 0) {
    error = ffmpegError("cannot open it", code);
    return std::nullopt;
  }
  Demuxer demuxer{FormatPointer(raw)};
  if (demuxer.audioStreams().empty()) {
    error = "no audio stream";
    return std::nullopt;
  }
  return demuxer;
}

enum class Read { Packet, End, Failed };

// The next packet of any audio stream into packet, other streams' packets (cover art) passed
// over: every audio stream is compared, whichever of them the engine measures.
Read nextAudioPacket(Demuxer& demuxer, AVPacket* packet, std::string& error) {
  for (;;) {
    av_packet_unref(packet);
    const int code = av_read_frame(demuxer.format.get(), packet);
    if (code == AVERROR_EOF) return Read::End;
    if (code < 0) {
      error = ffmpegError("cannot read it", code);
      return Read::Failed;
    }
    if (demuxer.isAudio(static_cast<unsigned>(packet->stream_index))) return Read::Packet;
  }
}

Bytes extradataOf(const AVCodecParameters& parameters) {
  return {parameters.extradata, static_cast<std::size_t>(std::max(parameters.extradata_size, 0))};
}

bool sameBytes(Bytes a, Bytes b) { return std::ranges::equal(a, b); }

// The three Vorbis headers (identification, comment, setup) out of extradata in Xiph lacing,
// as libavformat's Ogg demuxer lays them out: the count less one, the first two sizes in
// lacing values, then the headers end to end.
std::optional<std::array<Bytes, 3>> vorbisHeaders(Bytes extradata) {
  if (extradata.empty() || extradata[0] != 2) return std::nullopt;
  std::size_t at = 1;
  std::array<std::size_t, 2> sizes{};
  for (std::size_t& size : sizes) {
    for (;;) {
      if (at >= extradata.size()) return std::nullopt;
      const std::uint8_t lacing = extradata[at++];
      size += lacing;
      if (lacing < 255) break;
    }
  }
  if (sizes[0] + sizes[1] > extradata.size() - at) return std::nullopt;
  const Bytes identification = extradata.subspan(at, sizes[0]);
  const Bytes comment = extradata.subspan(at + sizes[0], sizes[1]);
  const Bytes setup = extradata.subspan(at + sizes[0] + sizes[1]);
  return std::array<Bytes, 3>{identification, comment, setup};
}

// Whether the extradata is the same where the decoder reads it. Vorbis: the comment header,
// where a tag write puts the tags, is in the extradata, and the decoder reads only the other
// two. Opus with a new output gain: all but the gain's two bytes.
Verdict compareExtradata(AVCodecID codec, Bytes original, Bytes copy, const PacketRules& rules) {
  if (codec == AV_CODEC_ID_VORBIS) {
    const auto headersOriginal = vorbisHeaders(original);
    const auto headersCopy = vorbisHeaders(copy);
    if (!headersOriginal || !headersCopy) return Verdict::Incomparable;
    const bool same = sameBytes((*headersOriginal)[0], (*headersCopy)[0]) &&
                      sameBytes((*headersOriginal)[2], (*headersCopy)[2]);
    return same ? Verdict::Same : Verdict::Differs;
  }
  constexpr std::size_t kOpusGainAt = 16;
  if (codec == AV_CODEC_ID_OPUS && rules.opusOutputGainMayDiffer &&
      original.size() >= kOpusGainAt + 2 && original.size() == copy.size()) {
    const bool same = sameBytes(original.first(kOpusGainAt), copy.first(kOpusGainAt)) &&
                      sameBytes(original.subspan(kOpusGainAt + 2), copy.subspan(kOpusGainAt + 2));
    return same ? Verdict::Same : Verdict::Differs;
  }
  return sameBytes(original, copy) ? Verdict::Same : Verdict::Differs;
}

// The first codec parameter (or the time base) that differs, or nullptr.
const char* differingParameter(const AVStream& original, const AVStream& copy) {
  const AVCodecParameters& a = *original.codecpar;
  const AVCodecParameters& b = *copy.codecpar;
  if (a.codec_type != b.codec_type || a.codec_id != b.codec_id) return "codec";
  if (a.codec_tag != b.codec_tag) return "codec tag";
  if (a.format != b.format) return "sample format";
  if (a.sample_rate != b.sample_rate) return "sample rate";
  if (av_channel_layout_compare(&a.ch_layout, &b.ch_layout) != 0) return "channel layout";
  if (a.bits_per_coded_sample != b.bits_per_coded_sample ||
      a.bits_per_raw_sample != b.bits_per_raw_sample)
    return "bits per sample";
  if (a.block_align != b.block_align || a.frame_size != b.frame_size) return "frame size";
  if (a.initial_padding != b.initial_padding || a.trailing_padding != b.trailing_padding ||
      a.seek_preroll != b.seek_preroll)
    return "padding";
  if (av_cmp_q(original.time_base, copy.time_base) != 0) return "time base";
  return nullptr;
}

// Side data a demuxer attaches from the tags themselves, which no decoder reads: what a tag
// write changes by design.
bool isTagSideData(AVPacketSideDataType type) {
  return type == AV_PKT_DATA_METADATA_UPDATE || type == AV_PKT_DATA_STRINGS_METADATA ||
         type == AV_PKT_DATA_REPLAYGAIN;
}

bool sameSideData(const AVPacket& a, const AVPacket& b) {
  const auto decoderSideData = [](const AVPacket& packet) {
    std::vector<const AVPacketSideData*> kept;
    for (int i = 0; i < packet.side_data_elems; ++i) {
      if (!isTagSideData(packet.side_data[i].type)) kept.push_back(&packet.side_data[i]);
    }
    return kept;
  };
  const auto keptA = decoderSideData(a);
  const auto keptB = decoderSideData(b);
  return std::ranges::equal(keptA, keptB, [](const AVPacketSideData* x, const AVPacketSideData* y) {
    return x->type == y->type && sameBytes({x->data, x->size}, {y->data, y->size});
  });
}

// What differs between two packets, or nullptr.
const char* packetDifference(const AVPacket& a, const AVPacket& b) {
  if (!sameBytes({a.data, static_cast<std::size_t>(a.size)},
                 {b.data, static_cast<std::size_t>(b.size)}))
    return "bytes";
  if (a.pts != b.pts || a.dts != b.dts || a.duration != b.duration) return "timestamps";
  if (a.flags != b.flags) return "flags";
  if (!sameSideData(a, b)) return "side data";
  return nullptr;
}

PacketComparison differs(const std::string& what) {
  return {Verdict::Differs, "the copy's audio differs from the file's (" + what + ")"};
}

// The first difference between the audio streams' parameters, or an empty comparison.
PacketComparison compareStreams(const Demuxer& original, const Demuxer& copy,
                                const PacketRules& rules) {
  const auto originalStreams = original.audioStreams();
  const auto copyStreams = copy.audioStreams();
  if (originalStreams.size() != copyStreams.size()) return differs("the number of audio streams");
  for (std::size_t i = 0; i < originalStreams.size(); ++i) {
    const AVStream& a = *originalStreams[i];
    const AVStream& b = *copyStreams[i];
    if (a.index != b.index) return differs("the order of the streams");
    if (const char* parameter = differingParameter(a, b)) return differs(parameter);
    const Verdict extradata = compareExtradata(a.codecpar->codec_id, extradataOf(*a.codecpar),
                                               extradataOf(*b.codecpar), rules);
    if (extradata == Verdict::Incomparable)
      return {Verdict::Incomparable, "codec extradata not laid out as expected"};
    if (extradata != Verdict::Same) return differs("codec extradata");
  }
  return {Verdict::Same, {}};
}

}  // namespace

PacketComparison compareAudioPackets(const std::string& originalPath, const std::string& copyPath,
                                     const PacketRules& rules) {
  std::string error;
  // The copy is read as the same container: one that is not cannot compare the same.
  const AVInputFormat* container = probedContainer(originalPath, error);
  std::optional<Demuxer> original;
  if (container != nullptr) original = openDemuxer(originalPath, container, error);
  if (!original)
    return {Verdict::Unreadable, "the file cannot be read to check the copy: " + error};
  auto copy = openDemuxer(copyPath, container, error);
  if (!copy) return {Verdict::Unreadable, "the copy cannot be read: " + error};
  if (PacketComparison streams = compareStreams(*original, *copy, rules);
      streams.verdict != Verdict::Same)
    return streams;
  PacketPointer originalPacket(av_packet_alloc());
  PacketPointer copyPacket(av_packet_alloc());
  if (!originalPacket || !copyPacket) return {Verdict::Unreadable, "out of memory"};
  for (std::int64_t number = 1;; ++number) {
    const Read fromOriginal = nextAudioPacket(*original, originalPacket.get(), error);
    if (fromOriginal == Read::Failed)
      return {Verdict::Unreadable, "the file cannot be read to check the copy: " + error};
    const Read fromCopy = nextAudioPacket(*copy, copyPacket.get(), error);
    if (fromCopy == Read::Failed) return {Verdict::Unreadable, "the copy cannot be read: " + error};
    if (fromOriginal != fromCopy) {
      return differs(fromCopy == Read::End ? "fewer packets" : "more packets");
    }
    if (fromOriginal == Read::End) return {Verdict::Same, {}};
    if (originalPacket->stream_index != copyPacket->stream_index)
      return differs("packet " + std::to_string(number) + "'s stream");
    if (const char* what = packetDifference(*originalPacket, *copyPacket))
      return differs("packet " + std::to_string(number) + "'s " + what);
  }
}

}  // namespace tags
