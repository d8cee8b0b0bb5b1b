#include "FfmpegLength.h"

#include <memory>

#include "ContainerLength.h"
#include "DeferredCount.h"
#include "FfmpegInput.h"
#include "PacketTimeline.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace engine {

namespace {

// Packets of the stream between two reports of the frames vouched for: a few ms of reading.
constexpr std::int64_t kPacketsPerReport = 256;

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

// Ogg already shortens its last packet, so its end marks are not taken off again.
Error countPackets(FfmpegInput& input, CountedLength& counted, bool& lengthKnown,
                   CountProgress* progress) {
  const AVStream* stream = input.stream();
  const int rate = stream->codecpar->sample_rate;
  auto timeline = std::make_shared<PacketTimeline>(stream->time_base.num, stream->time_base.den,
                                                   rate > 0 ? rate : 1, input.isOgg());
  int64_t firstPts = AV_NOPTS_VALUE;
  int64_t firstSkip = 0;  // samples
  // Freed on every way out, a timeline that cannot grow (std::bad_alloc) included.
  const std::unique_ptr<AVPacket, PacketFree> owned(av_packet_alloc());
  AVPacket* packet = owned.get();
  if (packet == nullptr) return Error::OutOfMemory;
  while (av_read_frame(input.container(), packet) >= 0) {
    if (packet->stream_index == stream->index) {
      PacketTimeline::Packet info;
      info.pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : PacketTimeline::kNoTimestamp;
      info.duration = packet->duration;
      info.position = packet->pos;
      size_t size = 0;
      const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
      if (skip != nullptr && size >= 8) {
        info.skipStart = AV_RL32(skip);
        info.skipEnd = AV_RL32(skip + 4);
      }
      if (timeline->packets() == 0) {
        firstPts = packet->pts;
        firstSkip = info.skipStart;
      }
      timeline->add(info);
      if (progress != nullptr && timeline->packets() % kPacketsPerReport == 0) {
        if (progress->stopRequested.load(std::memory_order_relaxed)) {
          return Error::Unknown;
        }
        const std::int64_t vouched = timeline->lengthVouchedFor();
        if (vouched > progress->vouchedFrames.load(std::memory_order_relaxed)) {
          progress->vouchedFrames.store(vouched, std::memory_order_relaxed);
        }
      }
    }
    av_packet_unref(packet);
  }
  if (timeline->packets() == 0) return Error::FileFormat;

  const bool countedFromPackets = timeline->finish();
  counted.frames = timeline->lengthFrames();
  counted.firstPacketPts = firstPts;
  counted.firstPacketSkip = firstSkip;
  // A stream without a rate of its own was timed at a made-up one: its timeline places
  // nothing, and the stream is then sought as one segment.
  counted.timeline = rate > 0 ? std::move(timeline) : nullptr;
  lengthKnown = countedFromPackets && rate > 0;
  return Error::None;
}

std::optional<CountedLength> lengthWithoutCounting(const FfmpegInput& input) {
  const auto file = identityOf(input.descriptor(), input.streamIndex());
  if (file) {
    if (auto kept = LengthCache::find(*file)) return kept;
  }
  auto fromContainer = lengthFromContainer(input);
  // Kept like a count, so that the open that asked first and the count after it read the
  // structure once.
  if (fromContainer && file) LengthCache::keep(*file, *fromContainer);
  return fromContainer;
}

Error countLength(FfmpegInput& input, const CountByDecoding& countByDecoding,
                  CountedLength& counted, bool& readNow, CountProgress* progress) {
  readNow = false;
  if (auto known = lengthWithoutCounting(input)) {
    counted = std::move(*known);
    return Error::None;
  }
  const auto file = identityOf(input.descriptor(), input.streamIndex());
  readNow = true;
  bool lengthKnown = false;
  if (const Error error = countPackets(input, counted, lengthKnown, progress);
      error != Error::None) {
    return error;
  }
  if (!lengthKnown) {
    // The slow way, for the rare stream whose packets do not say how long they are.
    const auto decoded = countByDecoding(counted);
    if (!decoded) return Error::FileFormat;
    counted.frames = *decoded;
  }
  if (file) LengthCache::keep(*file, counted);
  return Error::None;
}

}  // namespace engine
