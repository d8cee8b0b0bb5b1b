// Rewinding and seeking for the FFmpeg decoder: sample-exact, by the container's own seeking
// where timestamps name one place each, else from a checkpoint of the PacketTimeline, and
// from the start as the last resort. Frames are decoded by FfmpegFrames.cpp.
#include <algorithm>
#include <climits>

#include "FfmpegStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace engine {

// Back to the start by opening the container and the decoder afresh: the one way to
// the start that does not search by timestamp, for files whose timestamps go back
// (joined or chained), where a timestamp names more than one place. The decoder is
// opened again too, since a chained link may have set it up for itself.
// A file cut short or replaced since it was opened may not open again: the container
// and the codec are then gone, so the decoder is lost (see lost_).
bool FfmpegStream::restart() {
  if (input_.reopen() != Error::None || openCodec() != Error::None) {
    lost_ = true;
    ended_ = true;
    return false;
  }
  resetDecoding();
  nextSample_ = 0;
  positioned_ = true;
  return true;
}

bool FfmpegStream::rewind() {
  if (timeline_ != nullptr && !timeline_->timestampsIncrease()) return restart();
  int64_t start = input_.stream()->start_time != AV_NOPTS_VALUE ? input_.stream()->start_time : 0;
  if (firstPacket_.pts != AV_NOPTS_VALUE) start = std::min(start, firstPacket_.pts);
  if (avformat_seek_file(input_.container(), input_.stream()->index, INT64_MIN, start, start, 0) <
          0 &&
      av_seek_frame(input_.container(), input_.stream()->index, start, AVSEEK_FLAG_BACKWARD) < 0 &&
      avio_seek(input_.container()->pb, 0, SEEK_SET) < 0) {
    return false;
  }
  resetDecoding();
  nextSample_ = 0;
  positioned_ = true;
  return true;
}

bool FfmpegStream::segmented() const {
  return timeline_ != nullptr && timeline_->segments().size() > 1;
}

// The sample a decoded frame's timestamp names. The first segment counts from the
// first decoded frame, as an ordinary file does; later ones from where they start.
int64_t FfmpegStream::sampleIndexOf(int64_t pts) const {
  if (segmented()) {
    const PacketTimeline::Segment& segment = timeline_->segmentAtPts(pts);
    if (&segment != &timeline_->segments().front()) return timeline_->sampleAt(segment, pts);
  }
  const int64_t origin = startPts_ != AV_NOPTS_VALUE ? startPts_ : 0;
  return av_rescale_q_rnd(pts - origin, input_.stream()->time_base,
                          AVRational{1, format().sampleRate},
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Decodes forward, dropping samples, until the next read starts at frame.
bool FfmpegStream::skipTo(int64_t frame) {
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
bool FfmpegStream::placeFirstTimedFrame(int64_t frame, const PacketTimeline::Checkpoint* anchor) {
  constexpr int kMaxUnplacedFrames = 64;
  for (int i = 0; i < kMaxUnplacedFrames && decodeNextFrame(); ++i) {
    if (lastFramePts_ == AV_NOPTS_VALUE) continue;
    const int64_t framePlace =
        anchor != nullptr ? timeline_->sampleAt(
                                PacketTimeline::Segment{anchor->sample, anchor->pts}, lastFramePts_)
                          : sampleIndexOf(lastFramePts_);
    // Silence for failed frames just before it comes first in pending_.
    pendingStart_ = framePlace - static_cast<int64_t>(pendingSilence_);
    nextSample_ = pendingStart_ + static_cast<int64_t>(pendingFrames_);
    positioned_ = true;
    logPendingDamage();
    return pendingStart_ <= frame && skipTo(frame);
  }
  return false;
}

// Through the container's own seeking, which finds a timestamp: for files whose
// timestamps only increase, where each names one place.
bool FfmpegStream::seekByTimestamp(int64_t frame, int64_t landing) {
  int64_t target = 0;
  if (segmented() && &timeline_->segmentAtSample(landing) != &timeline_->segments().front()) {
    target = timeline_->ptsAt(timeline_->segmentAtSample(landing), landing);
  } else {
    const int64_t origin = startPts_ != AV_NOPTS_VALUE ? startPts_ : 0;
    target = origin +
             av_rescale_q(landing, AVRational{1, format().sampleRate}, input_.stream()->time_base);
  }
  if (avformat_seek_file(input_.container(), input_.stream()->index, INT64_MIN, target, target, 0) <
      0)
    return false;
  resetDecoding();
  positioned_ = false;
  return placeFirstTimedFrame(frame, nullptr);
}

// A container that seeks by building an index as it reads (AVFMT_GENERIC_INDEX: MP3, ADTS
// AAC and the like, which hold no index of their own) reads every packet from its start to
// the target the first time it seeks there, as much work as the count was. Given the count's
// checkpoints as its index, it jumps to the one before the target and reads on from there,
// counting the timestamps on from the checkpoint's as reading from the start does. Only for
// timestamps that name one place each; an index entry that cannot be added (no memory)
// leaves the container reading on as before.
void FfmpegStream::indexCheckpoints() {
  if (timeline_ == nullptr || !timeline_->timestampsIncrease()) return;
  AVFormatContext* container = input_.container();
  if (container == nullptr || (container->iformat->flags & AVFMT_GENERIC_INDEX) == 0) return;
  for (const PacketTimeline::Checkpoint& checkpoint : timeline_->checkpoints()) {
    if (checkpoint.position < 0) continue;
    if (av_add_index_entry(input_.stream(), checkpoint.position, checkpoint.pts, 0, 0,
                           AVINDEX_KEYFRAME) < 0) {
      return;
    }
  }
}

// For files whose timestamps go back: from the start again, reading (not decoding)
// the packets before the checkpoint at or before landing, then decoding from it. Only
// reading, so the work is that of reading the file up to there. Packets that hold no
// audio of their own (a chained link's codec headers) still go to the decoder.
bool FfmpegStream::seekFromCheckpoint(int64_t frame, int64_t landing) {
  const PacketTimeline::Checkpoint* checkpoint = timeline_->checkpointBefore(landing);
  if (checkpoint == nullptr || !restart()) return false;
  positioned_ = false;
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

bool FfmpegStream::seek(int64_t frame) {
  if (lost_) return false;
  const int64_t readPosition = pendingStart_ + static_cast<int64_t>(pendingOffset_);
  if (frame == readPosition && pendingOffset_ < pendingFrames_) return true;
  if (frame >= readPosition && frame - readPosition < format().sampleRate / 2) {
    return skipTo(frame);  // a short step forward is quicker decoded than sought
  }

  // Land somewhat before the target: lossy decoders need a run-in to sound right.
  // Ogg gives no timestamps to the packets of the last page after a seek into it, and
  // wrong ones to some, so there we land well before and count from an earlier page.
  const int64_t preroll = format().sampleRate / 10 + input_.stream()->codecpar->seek_preroll +
                          (input_.isOgg() ? 3 * int64_t{format().sampleRate} : 0);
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

}  // namespace engine
