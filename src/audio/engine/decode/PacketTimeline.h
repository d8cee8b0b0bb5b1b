// How long a stream's audio is and where each of its samples lies, worked out from
// its packets' timestamps when the file opens, without decoding. Part of the FFmpeg
// decoder's length counting; kept apart so its rule can be tested on its own.
//
// The rule for gaps. A decoder delivers the samples its packets hold one after the
// other, whatever their timestamps say, so the length is the audio the packets hold:
// - Packets whose timestamps follow on (within rounding, a packet's worth at most)
//   form a segment, whose length is the span of its timestamps less the priming the
//   container marks at its start. An ordinary file is one segment, so its length is
//   sample-exact as before.
// - A timestamp that jumps, back (joined MPEG-TS, the next link of a chained Ogg
//   file) or forward (a recording that jumps hours or years), starts a new segment
//   that follows the previous one directly: the jump itself adds nothing. A jump
//   is never filled with silence, so the work on a file stays proportional to the
//   audio it holds, and every part of a joined file is counted.
//
// Units: timestamps and durations in the stream's ticks (timeBase seconds each),
// positions and lengths in samples (frames) at sampleRate.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

class PacketTimeline {
 public:
  static constexpr std::int64_t kNoTimestamp = INT64_MIN;

  struct Packet {
    std::int64_t pts = kNoTimestamp;  // ticks
    std::int64_t duration = 0;        // ticks; 0 or less when the container does not say
    std::int64_t skipStart = 0;       // samples the container marks as priming
    std::int64_t skipEnd = 0;         // samples the container marks as padding
    std::int64_t position = -1;       // bytes into the file; -1 when the container does not say
  };

  // A run of packets whose timestamps follow on.
  struct Segment {
    std::int64_t firstSample = 0;  // where it starts among the stream's samples
    std::int64_t originPts = 0;    // ticks: the timestamp of firstSample
    std::int64_t endPts = 0;       // ticks: where its last packet ends
    std::int64_t firstPacket = 0;  // ordinal of its first packet in the stream
  };

  // A packet to restart decoding from, about every second of audio.
  struct Checkpoint {
    std::int64_t packet = 0;     // ordinal in the stream
    std::int64_t pts = 0;        // ticks
    std::int64_t sample = 0;     // where the packet's timestamp lies among the samples
    std::int64_t position = -1;  // bytes into the file; -1 when the container did not say
  };

  // timeBase = timeBaseNum / timeBaseDen seconds per tick; sampleRate in Hz.
  // containerTrimsEnd: the container shortens the durations of padded packets itself
  // (Ogg), so padding marks are not taken off again.
  PacketTimeline(int timeBaseNum, int timeBaseDen, int sampleRate, bool containerTrimsEnd);

  // Packets of the stream, in file order.
  void add(const Packet& packet);
  // After the last packet. False when the packets cannot tell the length (a segment
  // ends on a packet of unknown duration, or a duration is not believable): the
  // length must then be counted by decoding. Segments and checkpoints still hold.
  bool finish();

  std::int64_t lengthFrames() const { return length_; }
  // While packets are still being added: a length the finished count does not fall below,
  // where the container marks padding only within the packets it pads and packets do not
  // overlap (the containers LengthCount::Later allows); 0 once a packet without a timestamp
  // or with a duration not told or not believable was seen, since the length may then be
  // worked out otherwise.
  std::int64_t lengthVouchedFor() const;
  std::int64_t packets() const { return packets_; }
  const std::vector<Segment>& segments() const { return segments_; }
  // True when each segment starts after the one before it ends, so that a timestamp
  // names one place in the file and the container's own seeking can be trusted.
  bool timestampsIncrease() const { return increasing_; }

  // The segment holding sample (the last one starting at or before it).
  const Segment& segmentAtSample(std::int64_t sample) const;
  // With timestampsIncrease(): the segment whose timestamps hold pts.
  const Segment& segmentAtPts(std::int64_t pts) const;
  // The sample at pts, counted in segment.
  std::int64_t sampleAt(const Segment& segment, std::int64_t pts) const;
  // The timestamp of sample, counted in segment.
  std::int64_t ptsAt(const Segment& segment, std::int64_t sample) const;
  const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
  // The last checkpoint at or before sample; null when there is none.
  const Checkpoint* checkpointBefore(std::int64_t sample) const;

 private:
  struct OpenSegment {
    std::int64_t minPts = INT64_MAX;
    std::int64_t maxEnd = INT64_MIN;
    std::int64_t skipStart = 0;
    std::int64_t firstPacket = 0;
    bool endsUnknown = false;  // its last packet did not say how long it is
  };

  std::int64_t toSamples(std::int64_t ticks) const;
  std::int64_t toTicks(std::int64_t samples) const;
  void closeSegment();

  const int timeBaseNum_;
  const int timeBaseDen_;
  const int sampleRate_;
  const bool containerTrimsEnd_;
  const std::int64_t roundingTicks_;  // the least jump that starts a new segment
  const std::int64_t longestTicks_;   // the longest packet duration believed

  std::vector<Segment> segments_;
  std::vector<Checkpoint> checkpoints_;
  std::vector<std::size_t> checkpointSegments_;  // the segment of each checkpoint
  OpenSegment open_;
  bool haveOpen_ = false;
  std::int64_t packets_ = 0;
  std::int64_t expectedPts_ = kNoTimestamp;  // where the last packet with a known duration ends
  std::int64_t longestSeen_ = 0;             // ticks
  std::int64_t durationSum_ = 0;             // ticks
  std::int64_t firstSkip_ = 0;               // samples
  std::int64_t endDiscard_ = 0;              // samples
  std::int64_t nextCheckpointPts_ = kNoTimestamp;
  std::int64_t total_ = 0;  // samples in the closed segments
  bool timestampMissing_ = false;
  bool anyDurationUnknown_ = false;
  bool endsUnknown_ = false;   // a segment ended on a packet of unknown duration
  bool unbelievable_ = false;  // a packet claimed more audio than any codec puts in one
  bool increasing_ = true;
  std::int64_t length_ = 0;
};

}  // namespace engine
