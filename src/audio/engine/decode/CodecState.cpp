#include "CodecState.h"

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine {

bool codecResumesExactly(int codecId) {
  const auto id = static_cast<AVCodecID>(codecId);
  // Uncompressed samples: every frame stands alone.
  if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT) return true;
  switch (id) {
    // Lossless: each frame decodes from its own bits, or from a restart point a seek finds.
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_TTA:
    case AV_CODEC_ID_TAK:
    case AV_CODEC_ID_APE:
    // Lossy, with state the run-in rebuilds: the overlap of the frame before, the bit
    // reservoir, the synthesis filter's history; no noise generator carried on.
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS: return true;
    default: return false;
  }
}

double codecRunInSeconds(int codecId) {
  const auto id = static_cast<AVCodecID>(codecId);
  if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT) return 0.0;
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_TTA:
    case AV_CODEC_ID_TAK: return 0.0;
    // MPEG audio: the bit reservoir reaches at most 511 bytes back and the synthesis overlaps
    // one granule: a tenth of a second is several frames at every rate.
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    // Vorbis overlaps the block before, 8192 samples at most.
    case AV_CODEC_ID_VORBIS: return 0.1;
    // Opus asks for 80 ms of pre-roll (RFC 7845); its long-term prediction settles over more.
    case AV_CODEC_ID_OPUS: return 0.25;
    default: return 0.25;  // APE's frames and anything else
  }
}

}  // namespace engine
