// Damage the FFmpeg decoder passes over (see DamageLog): frames the codec cannot decode and
// samples that are not finite.
//
// A failed frame is delivered as silence of the audio its packet stood for, not as nothing.
// The length was counted from the packets' timestamps (PacketTimeline), which span the
// damaged packet too, and seeking finds places by those timestamps: delivering nothing would
// shift everything after the damage against both, so that a seek landed elsewhere than
// reading gets to, and the end came short of the length (the channel then pads it with
// silence there instead). Silence keeps every frame where the timestamps put it, and the
// measurement gates it out (below the absolute gate) as it would a pause, so the loudness
// is that of the audio that could be heard. Where a length had to be counted by decoding,
// it counts this same silence.
//
// How long a failed frame was: its packet's duration, less what the packet already gave;
// when the packet does not say (a FLAC packet the parser could not split where its damaged
// frame began), the gap the next frame's timestamp shows; else the codec's frame size.
#include <algorithm>

#include "FfmpegStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace engine {

namespace {

// The longest stretch the timestamps may show as damaged: beyond it they are not believed.
constexpr int kLongestGapSeconds = 10;
// A stream of nothing but damage ends after this many failures in a row.
constexpr int kMaxFailuresInARow = 1000;
// The most samples (all channels) of silence one failure delivers, whatever a hostile file
// claims: 64 MB of floats, over a second for any file of ordinary rate and channels.
constexpr int64_t kMostSilenceSamples = int64_t{1} << 24;

int64_t ticksOf(int seconds, AVRational timeBase) {
  return av_rescale_q(seconds, AVRational{1, 1}, timeBase);
}

// Frames of silence at rate for ticks, within kMostSilenceSamples.
int64_t silenceFrames(int64_t ticks, AVRational timeBase, int rate, int channels) {
  const int64_t frames = av_rescale_q(ticks, timeBase, AVRational{1, rate});
  return std::clamp<int64_t>(frames, 0, kMostSilenceSamples / std::max(channels, 1));
}

}  // namespace

FfmpegStream::Received FfmpegStream::frameFailed() {
  if (++failuresInARow_ > kMaxFailuresInARow) {
    ended_ = true;
    return Received::End;
  }
  failureOwed_ = true;
  const AVRational timeBase = input_.stream()->time_base;
  if (sentTicksLeft_ > 0 && sentTicksLeft_ <= ticksOf(kLongestGapSeconds, timeBase)) {
    owedTicks_ += sentTicksLeft_;
  } else {
    owedUnsized_ = true;
  }
  sentTicksLeft_ = 0;  // the rest of the packet is gone with it
  // Before the first frame the format is not known, and an unsized failure waits for the
  // next frame's timestamp: the silence then comes in front of that frame.
  if (format().channels == 0 || owedUnsized_) return Received::Nothing;

  pendingFrames_ = static_cast<size_t>(
      silenceFrames(owedTicks_, timeBase, format().sampleRate, format().channels));
  pending_.assign(pendingFrames_ * static_cast<size_t>(format().channels), 0.0f);
  pendingOffset_ = 0;
  pendingFailed_ = true;
  pendingSilence_ = pendingFrames_;
  pendingNonFinite_.clear();
  if (deliveredEndPts_ != AV_NOPTS_VALUE) deliveredEndPts_ += owedTicks_;
  failureOwed_ = false;
  owedTicks_ = 0;
  lastFramePts_ = AV_NOPTS_VALUE;  // silence places nothing for a seek
  if (pendingFrames_ == 0) {
    // Too short to show at this rate; still counted where it lies.
    if (positioned_) damageLog()->failedFrame(nextSample_, 0);
    return Received::Nothing;
  }
  deliverPending();
  return Received::Samples;
}

// Keeps where the audio delivered ends, and how much of the last packet is still to come.
void FfmpegStream::followDelivered(const AVFrame* frame) {
  failuresInARow_ = 0;
  if (frame->sample_rate <= 0) return;
  const int64_t ticks = av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate},
                                     input_.stream()->time_base);
  if (sentTicksLeft_ > 0) sentTicksLeft_ = std::max<int64_t>(0, sentTicksLeft_ - ticks);
  if (frame->pts != AV_NOPTS_VALUE) {
    deliveredEndPts_ = frame->pts + ticks;
  } else if (deliveredEndPts_ != AV_NOPTS_VALUE) {
    deliveredEndPts_ += ticks;
  }
}

// The audio the failures waiting before a frame at framePts stood for, in ticks; called
// before the frame counts as delivered.
int64_t FfmpegStream::owedSilenceTicks(int64_t framePts) const {
  if (!owedUnsized_) return owedTicks_;
  const AVRational timeBase = input_.stream()->time_base;
  const int64_t longest = ticksOf(kLongestGapSeconds, timeBase);
  if (framePts != AV_NOPTS_VALUE && deliveredEndPts_ != AV_NOPTS_VALUE) {
    const int64_t gap = framePts - deliveredEndPts_;
    if (gap > 0 && gap <= longest) return gap;
  }
  if (codec_->frame_size > 0 && codec_->sample_rate > 0) {
    return owedTicks_ +
           av_rescale_q(codec_->frame_size, AVRational{1, codec_->sample_rate}, timeBase);
  }
  return owedTicks_;
}

// Puts silenceTicks of silence, owed to failures before the frame in pending_, in front of
// its samples.
void FfmpegStream::prependOwedSilence(int64_t silenceTicks) {
  pendingFailed_ = failureOwed_;
  pendingSilence_ = 0;
  if (!failureOwed_) return;
  pendingSilence_ = static_cast<size_t>(silenceFrames(silenceTicks, input_.stream()->time_base,
                                                      format().sampleRate, format().channels));
  const size_t channels = static_cast<size_t>(format().channels);
  pending_.resize(pendingFrames_ * channels);
  pending_.insert(pending_.begin(), pendingSilence_ * channels, 0.0f);
  pendingFrames_ += pendingSilence_;
  failureOwed_ = false;
  owedTicks_ = 0;
  owedUnsized_ = false;
}

// At the end of the stream: failures still waiting for a frame stand for no audio known.
void FfmpegStream::settleOwedAtEnd() {
  if (failureOwed_ && positioned_) damageLog()->failedFrame(nextSample_, 0);
  failureOwed_ = false;
  owedTicks_ = 0;
  owedUnsized_ = false;
}

// Replaces what is not finite in the frames just converted (into pending_, or straight into
// a read's buffer), keeping where it was for the log. Samples converted from integers are
// finite already: no pass over them.
void FfmpegStream::cleanConverted(float* samples, std::size_t frames) {
  if (!converter_.mayGiveNonFinite()) {
    pendingNonFinite_.clear();
    return;
  }
  pendingNonFinite_ = replaceNonFinite(samples, frames, format().channels);
}

// Logs what pending_ holds of damage, now that pendingStart_ is its place.
void FfmpegStream::logPendingDamage() const {
  if (pendingFailed_) {
    damageLog()->failedFrame(pendingStart_, static_cast<int64_t>(pendingSilence_));
  }
  for (const FrameRun& run : pendingNonFinite_) {
    damageLog()->nonFinite(pendingStart_ + static_cast<int64_t>(run.first),
                           static_cast<int64_t>(run.frames));
  }
}

// After a rewind or a seek: failures met before it stand for nothing that comes next.
void FfmpegStream::forgetDamageState() {
  failuresInARow_ = 0;
  sentTicksLeft_ = -1;
  deliveredEndPts_ = AV_NOPTS_VALUE;
  failureOwed_ = false;
  owedTicks_ = 0;
  owedUnsized_ = false;
  pendingFailed_ = false;
  pendingSilence_ = 0;
  pendingNonFinite_.clear();
}

}  // namespace engine
