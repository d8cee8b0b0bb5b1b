#include "ContainerLength.h"

#include <string_view>

#include "FfmpegInput.h"
#include "FlacFrames.h"
#include "PcmChunks.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace engine {

namespace {

// Integer and float PCM that the demuxers cut in whole blocks of one sample per channel,
// and that the decoder turns into a frame for each whole block a packet holds.
bool isPlainPcm(const AVCodecParameters* params) {
  switch (params->codec_id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE: break;
    default: return false;
  }
  const int channels = params->ch_layout.nb_channels;
  return channels > 0 &&
         params->block_align == channels * av_get_bits_per_sample(params->codec_id) / 8;
}

std::optional<PcmContainer> pcmContainerOf(std::string_view demuxer) {
  if (demuxer == "wav") return PcmContainer::Wav;
  if (demuxer == "w64") return PcmContainer::Wave64;
  if (demuxer == "aiff") return PcmContainer::Aiff;
  return std::nullopt;
}

}  // namespace

std::optional<CountedLength> lengthFromContainer(const FfmpegInput& input) {
  const AVFormatContext* container = input.container();
  const AVStream* stream = input.stream();
  if (container == nullptr || stream == nullptr || container->nb_streams != 1) {
    return std::nullopt;
  }
  const AVCodecParameters* params = stream->codecpar;
  const std::string_view demuxer = container->iformat->name;
  std::optional<std::int64_t> frames;
  if (demuxer == "flac" && params->codec_id == AV_CODEC_ID_FLAC) {
    frames = flacFramesFromStructure(*input.source());
  } else if (const auto pcm = pcmContainerOf(demuxer); pcm && isPlainPcm(params)) {
    // A block cut short at the end is dropped by the decoder, as the packet count drops it.
    if (const auto bytes = pcmAudioBytes(*input.source(), *pcm)) {
      frames = *bytes / params->block_align;
    }
  }
  if (!frames || *frames <= 0) return std::nullopt;
  CountedLength counted;
  counted.frames = *frames;
  counted.firstPacketPts = 0;  // the first frame's sample, 0 in both
  counted.firstPacketSkip = 0;
  return counted;
}

}  // namespace engine
