#include "Priming.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

namespace engine {

void markPriming(AVPacket* packet, const FirstPacketPriming& first) {
  if (first.skip <= 0 || packet->pts != first.pts ||
      av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr) {
    return;
  }
  uint8_t* mark = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
  if (mark != nullptr) {
    std::memset(mark, 0, 10);
    AV_WL32(mark, static_cast<uint32_t>(first.skip));
  }
}

std::int64_t unheardPriming(const AVFrame* frame, bool isOgg, AVRational timeBase) {
  if (!isOgg || frame->pts == AV_NOPTS_VALUE || frame->pts >= 0 || frame->sample_rate <= 0) {
    return 0;
  }
  return av_rescale_q(-frame->pts, timeBase, AVRational{1, frame->sample_rate});
}

}  // namespace engine
