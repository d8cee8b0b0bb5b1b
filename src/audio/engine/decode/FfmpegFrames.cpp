// One frame at a time for the FFmpeg decoder: read a packet, send it to the codec, receive
// the frame and convert it (SampleConverter) into pending_, where reads take it from.
#include <algorithm>

#include "FfmpegStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace engine {

namespace {

int64_t framePts(const AVFrame* frame) {
  return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}

}  // namespace

// Decodes until one frame's samples sit in pending_. False at the end.
bool FfmpegStream::decodeNextFrame() {
  if (ended_) return false;
  for (;;) {
    Received step = receiveFrame();
    if (step == Received::NeedsPacket) {
      if (draining_) {
        ended_ = true;
        return false;
      }
      step = sendNextPacket();
    }
    if (step == Received::Samples) return true;
    if (step == Received::End) return false;
  }
}

// What the codec has ready: a frame, the end, or the need for another packet. Any other
// answer is a frame it could not decode, passed over (frameFailed).
FfmpegStream::Received FfmpegStream::receiveFrame() {
  const int received = avcodec_receive_frame(codec_, frame_);
  if (received == 0) return takeFrame();
  if (received == AVERROR_EOF) return finishStream();
  if (received == AVERROR(EAGAIN)) return Received::NeedsPacket;
  return frameFailed();
}

// Converts the frame received into pending_: its unheard priming dropped, the silence of
// failed frames before it put in front, samples that are not finite replaced.
FfmpegStream::Received FfmpegStream::takeFrame() {
  // Only a timestamp the container gave can place a frame; guesses can be off.
  lastFramePts_ = frame_->pts;
  int64_t bestPts = framePts(frame_);
  const int64_t unheard = unheardPriming(frame_, input_.isOgg(), input_.stream()->time_base);
  const int64_t silenceTicks = failureOwed_ ? owedSilenceTicks(frame_->pts) : 0;
  followDelivered(frame_);
  if (direct_.out != nullptr && unheard <= 0 && !failureOwed_) {
    std::size_t frames = 0;
    const auto direct = converter_.convertInto(frame_, direct_.out, direct_.room, frames);
    if (direct != SampleConverter::Direct::NotHere) {
      av_frame_unref(frame_);
      if (direct == SampleConverter::Direct::Failed) {
        ended_ = true;
        return Received::End;
      }
      if (startPts_ == AV_NOPTS_VALUE && bestPts != AV_NOPTS_VALUE) startPts_ = bestPts;
      return deliverDirect(frames);
    }
  }
  const bool converted = converter_.convert(frame_, pending_, pendingFrames_);
  av_frame_unref(frame_);
  if (!converted) {
    ended_ = true;
    return Received::End;
  }
  pendingOffset_ = 0;
  if (unheard > 0) {
    dropPendingFront(unheard);
    lastFramePts_ = bestPts = 0;
  }
  prependOwedSilence(silenceTicks);
  if (startPts_ == AV_NOPTS_VALUE && bestPts != AV_NOPTS_VALUE) {
    startPts_ = bestPts - silenceTicks;
  }
  if (pendingFrames_ == 0) return Received::Nothing;
  cleanConverted(pending_.data(), pendingFrames_);
  deliverPending();
  return Received::Samples;
}

// frames converted straight into direct_.out: cleaned and placed as pending_'s would be,
// with nothing left pending after them.
FfmpegStream::Received FfmpegStream::deliverDirect(size_t frames) {
  if (frames == 0) return Received::Nothing;
  pendingOffset_ = pendingFrames_ = 0;
  pendingFailed_ = false;
  pendingSilence_ = 0;
  cleanConverted(direct_.out, frames);
  pendingStart_ = nextSample_;
  nextSample_ += static_cast<int64_t>(frames);
  if (positioned_) logPendingDamage();
  pendingStart_ = nextSample_;  // where the next read starts: nothing is pending
  direct_.frames = frames;
  return Received::Samples;
}

// The codec is drained: what the resampler still holds is the last of the stream.
FfmpegStream::Received FfmpegStream::finishStream() {
  ended_ = true;
  settleOwedAtEnd();
  if (!converter_.flush(pending_, pendingFrames_)) pendingFrames_ = 0;
  pendingOffset_ = 0;
  pendingFailed_ = false;
  pendingSilence_ = 0;
  if (pendingFrames_ == 0) return Received::End;
  cleanConverted(pending_.data(), pendingFrames_);
  deliverPending();
  return Received::Samples;
}

// Reads the next packet of the stream and sends it to the codec; at the end of the file,
// starts draining it. A packet the codec refuses is a frame it could not decode.
FfmpegStream::Received FfmpegStream::sendNextPacket() {
  if (av_read_frame(input_.container(), packet_) < 0) {
    draining_ = true;
    avcodec_send_packet(codec_, nullptr);
    return Received::Nothing;
  }
  bool refused = false;
  if (packet_->stream_index == input_.stream()->index) {
    markPriming(packet_, firstPacket_);
    sentTicksLeft_ = packet_->duration > 0 ? packet_->duration : -1;
    refused = avcodec_send_packet(codec_, packet_) < 0;
  }
  av_packet_unref(packet_);
  return refused ? frameFailed() : Received::Nothing;
}

// pending_ holds the next frames of the stream.
void FfmpegStream::deliverPending() {
  pendingStart_ = nextSample_;
  nextSample_ += static_cast<int64_t>(pendingFrames_);
  if (positioned_) logPendingDamage();
}

void FfmpegStream::dropPendingFront(int64_t frames) {
  const size_t dropped =
      static_cast<size_t>(std::min<int64_t>(frames, static_cast<int64_t>(pendingFrames_)));
  const size_t channels = static_cast<size_t>(format().channels);
  std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(dropped * channels),
            pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrames_ * channels),
            pending_.begin());
  pendingFrames_ -= dropped;
}

}  // namespace engine
