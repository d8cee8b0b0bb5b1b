#include "PacketTimeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace engine {

namespace {

constexpr int kRoundingPerSecond = 100;  // a jump of up to 10 ms is rounding, not a gap
constexpr int kLongestPacketSeconds = 10;

std::int64_t ticksFor(int num, int den, int seconds, int perSecond) {
  const std::int64_t ticks = av_rescale_q(seconds, AVRational{1, perSecond}, AVRational{num, den});
  return std::max<std::int64_t>(1, ticks);
}

}  // namespace

PacketTimeline::PacketTimeline(int timeBaseNum, int timeBaseDen, int sampleRate,
                               bool containerTrimsEnd)
    : timeBaseNum_(timeBaseNum),
      timeBaseDen_(timeBaseDen),
      sampleRate_(sampleRate),
      containerTrimsEnd_(containerTrimsEnd),
      roundingTicks_(ticksFor(timeBaseNum, timeBaseDen, 1, kRoundingPerSecond)),
      longestTicks_(ticksFor(timeBaseNum, timeBaseDen, kLongestPacketSeconds, 1)) {}

std::int64_t PacketTimeline::toSamples(std::int64_t ticks) const {
  return av_rescale_q(ticks, AVRational{timeBaseNum_, timeBaseDen_}, AVRational{1, sampleRate_});
}

std::int64_t PacketTimeline::toTicks(std::int64_t samples) const {
  return av_rescale_q(samples, AVRational{1, sampleRate_}, AVRational{timeBaseNum_, timeBaseDen_});
}

void PacketTimeline::add(const Packet& packet) {
  // A duration beyond any codec's frame is a lie; the decoder then counts the length.
  const bool durationKnown = packet.duration > 0 && packet.duration <= longestTicks_;
  if (packet.duration > longestTicks_) unbelievable_ = true;
  if (durationKnown) {
    durationSum_ += packet.duration;
  } else {
    anyDurationUnknown_ = true;
  }
  if (packets_ == 0) firstSkip_ = packet.skipStart;
  endDiscard_ += packet.skipEnd;

  if (packet.pts == kNoTimestamp) {
    // Counted by durations alone at the end (see finish).
    timestampMissing_ = true;
    ++packets_;
    return;
  }

  // Only a packet whose duration is known says where the next one should start; after
  // one that does not (a codec's header sent again, say), the next simply follows.
  const std::int64_t tolerance = std::max(roundingTicks_, longestSeen_);
  const bool jumps =
      haveOpen_ && expectedPts_ != kNoTimestamp &&
      (packet.pts > expectedPts_ + tolerance || packet.pts < expectedPts_ - tolerance);
  if (!haveOpen_ || jumps) {
    if (haveOpen_) closeSegment();
    open_ = OpenSegment{};
    open_.firstPacket = packets_;
    open_.skipStart = packet.skipStart;
    haveOpen_ = true;
    nextCheckpointPts_ = kNoTimestamp;
  }
  open_.minPts = std::min(open_.minPts, packet.pts);
  open_.maxEnd = std::max(open_.maxEnd, packet.pts + (durationKnown ? packet.duration : 0));
  open_.endsUnknown = !durationKnown;
  expectedPts_ = durationKnown ? packet.pts + packet.duration : kNoTimestamp;
  if (durationKnown) longestSeen_ = std::max(longestSeen_, packet.duration);

  if (nextCheckpointPts_ == kNoTimestamp || packet.pts >= nextCheckpointPts_) {
    checkpoints_.push_back(Checkpoint{packets_, packet.pts, 0, packet.position});
    checkpointSegments_.push_back(segments_.size());
    nextCheckpointPts_ = packet.pts + ticksFor(timeBaseNum_, timeBaseDen_, 1, 1);
  }
  ++packets_;
}

void PacketTimeline::closeSegment() {
  // Priming before timestamp 0 is never heard; a segment that starts later starts there.
  const std::int64_t origin = std::max<std::int64_t>(0, open_.minPts + toTicks(open_.skipStart));
  const std::int64_t samples = std::max<std::int64_t>(0, toSamples(open_.maxEnd - origin));
  if (!segments_.empty() && open_.minPts < segments_.back().endPts) increasing_ = false;
  segments_.push_back(Segment{total_, origin, open_.maxEnd, open_.firstPacket});
  total_ += samples;
  if (open_.endsUnknown) endsUnknown_ = true;
  haveOpen_ = false;
}

std::int64_t PacketTimeline::lengthVouchedFor() const {
  if (timestampMissing_ || anyDurationUnknown_ || unbelievable_) return 0;
  std::int64_t samples = total_;
  if (haveOpen_) {
    // As closeSegment would count the open segment now: more packets only lengthen it.
    const std::int64_t origin = std::max<std::int64_t>(0, open_.minPts + toTicks(open_.skipStart));
    samples += std::max<std::int64_t>(0, toSamples(open_.maxEnd - origin));
  }
  if (!containerTrimsEnd_) samples -= endDiscard_;
  return std::max<std::int64_t>(0, samples);
}

bool PacketTimeline::finish() {
  if (haveOpen_) closeSegment();
  if (timestampMissing_) {
    // Without timestamps there are no jumps to see: the durations follow one another.
    length_ = toSamples(durationSum_) - firstSkip_ - (containerTrimsEnd_ ? 0 : endDiscard_);
    segments_.assign(1, Segment{0, 0, durationSum_, 0});
    checkpoints_.clear();
    checkpointSegments_.clear();
    increasing_ = true;
    return !anyDurationUnknown_;
  }
  length_ = total_ - (containerTrimsEnd_ ? 0 : endDiscard_);
  for (std::size_t i = 0; i < checkpoints_.size(); ++i) {
    checkpoints_[i].sample = sampleAt(segments_[checkpointSegments_[i]], checkpoints_[i].pts);
  }
  checkpointSegments_.clear();
  checkpointSegments_.shrink_to_fit();
  return !segments_.empty() && !endsUnknown_ && !unbelievable_;
}

const PacketTimeline::Segment& PacketTimeline::segmentAtSample(std::int64_t sample) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), sample,
      [](std::int64_t s, const Segment& segment) { return s < segment.firstSample; });
  return after == segments_.begin() ? segments_.front() : *(after - 1);
}

const PacketTimeline::Segment& PacketTimeline::segmentAtPts(std::int64_t pts) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), pts,
      [](std::int64_t p, const Segment& segment) { return p < segment.originPts; });
  return after == segments_.begin() ? segments_.front() : *(after - 1);
}

std::int64_t PacketTimeline::sampleAt(const Segment& segment, std::int64_t pts) const {
  return segment.firstSample +
         av_rescale_q_rnd(pts - segment.originPts, AVRational{timeBaseNum_, timeBaseDen_},
                          AVRational{1, sampleRate_},
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

std::int64_t PacketTimeline::ptsAt(const Segment& segment, std::int64_t sample) const {
  return segment.originPts + toTicks(sample - segment.firstSample);
}

const PacketTimeline::Checkpoint* PacketTimeline::checkpointBefore(std::int64_t sample) const {
  const auto after = std::upper_bound(
      checkpoints_.begin(), checkpoints_.end(), sample,
      [](std::int64_t s, const Checkpoint& checkpoint) { return s < checkpoint.sample; });
  return after == checkpoints_.begin() ? nullptr : &*(after - 1);
}

}  // namespace engine
