// The length rule on its own: packets as containers give them, the length and the
// segments that come out. Figures worked out by hand from the packets listed.
#include "audio/engine/decode/PacketTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::PacketTimeline;
constexpr std::int64_t kNone = PacketTimeline::kNoTimestamp;

struct TimelineCase {
  std::string name;
  int timeBaseDen;  // ticks per second
  int sampleRate;
  bool containerTrimsEnd;
  std::vector<PacketTimeline::Packet> packets;  // pts, duration, skipStart, skipEnd
  bool countable;                               // finish() says the packets tell the length
  std::int64_t length;                          // samples (when countable)
  std::size_t segments;
  bool increasing;
};

std::ostream& operator<<(std::ostream& out, const TimelineCase& c) { return out << c.name; }

class Timeline : public testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, LengthIsTheAudioThePacketsHold) {
  const TimelineCase& c = GetParam();
  PacketTimeline timeline(1, c.timeBaseDen, c.sampleRate, c.containerTrimsEnd);
  for (const auto& packet : c.packets) timeline.add(packet);
  EXPECT_EQ(timeline.finish(), c.countable);
  if (c.countable) {
    EXPECT_EQ(timeline.lengthFrames(), c.length);
  }
  EXPECT_EQ(timeline.segments().size(), c.segments);
  EXPECT_EQ(timeline.timestampsIncrease(), c.increasing);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, Timeline,
    testing::Values(
        TimelineCase{"contiguous",
                     48000,
                     48000,
                     false,
                     {{0, 1024}, {1024, 1024}, {2048, 1024}},
                     true,
                     3072,
                     1,
                     true},
        // Opus-like: 312 samples of priming before 0 on the first packet.
        TimelineCase{"priming_before_zero_is_not_counted",
                     48000,
                     48000,
                     false,
                     {{-312, 960, 312}, {648, 960}, {1608, 960}},
                     true,
                     2568,
                     1,
                     true},
        TimelineCase{"padding_marked_at_the_end_is_taken_off",
                     48000,
                     48000,
                     false,
                     {{0, 1024}, {1024, 1024, 0, 100}},
                     true,
                     1948,
                     1,
                     true},
        TimelineCase{"padding_the_container_trimmed_itself_is_not_taken_off_twice",
                     48000,
                     48000,
                     true,
                     {{0, 1024}, {1024, 924, 0, 100}},
                     true,
                     1948,
                     1,
                     true},
        // 44.1 kHz AAC frames (23.22 ms) in millisecond ticks: rounding, not gaps.
        // The span is 0..116 ms: 5115.6 samples, rounded to 5116.
        TimelineCase{"millisecond_rounding_stays_one_segment",
                     1000,
                     44100,
                     false,
                     {{0, 23}, {23, 23}, {46, 23}, {70, 23}, {93, 23}},
                     true,
                     5116,
                     1,
                     true},
        // A lost packet leaves a gap within a packet's worth: still one span.
        TimelineCase{"a_gap_of_one_packet_stays_in_the_span",
                     48000,
                     48000,
                     false,
                     {{0, 1024}, {1024, 1024}, {3072, 1024}},
                     true,
                     4096,
                     1,
                     true},
        // Two recordings joined (MPEG-TS by cat): both start at the same timestamp.
        TimelineCase{"joined_parts_restarting_their_timestamps_add_up",
                     48000,
                     48000,
                     false,
                     {{1000, 1024}, {2024, 1024}, {3048, 1024}, {1000, 1024}, {2024, 1024}},
                     true,
                     5120,
                     2,
                     false},
        // Ten hours (1 728 000 000 ticks at 48 kHz) between two packets: nothing added.
        TimelineCase{"a_jump_of_ten_hours_adds_nothing",
                     48000,
                     48000,
                     false,
                     {{0, 1024}, {1024, 1024}, {1728000000, 1024}, {1728001024, 1024}},
                     true,
                     4096,
                     2,
                     true},
        // Twenty years in milliseconds.
        TimelineCase{"a_jump_of_twenty_years_adds_nothing",
                     1000,
                     48000,
                     false,
                     {{0, 20}, {20, 20}, {631152000000, 20}, {631152000020, 20}},
                     true,
                     3840,
                     2,
                     true},
        // Chained Ogg Vorbis: the second link's three headers come as packets of no
        // duration, then its audio starts again before 0 (the first block, not heard).
        // First link 0..1600, second 0..576.
        TimelineCase{
            "chained_link_headers_hold_no_audio",
            48000,
            48000,
            true,
            {{-128, 128}, {0, 576}, {576, 1024}, {0, 0}, {0, 0}, {0, 0}, {-128, 128}, {0, 576}},
            true,
            2176,
            2,
            false},
        TimelineCase{"a_last_packet_of_unknown_duration_needs_decoding",
                     48000,
                     48000,
                     false,
                     {{0, 1024}, {1024, 0}},
                     false,
                     0,
                     1,
                     true},
        // An hour claimed by one packet: no codec frame is that long.
        TimelineCase{"a_duration_no_codec_frame_has_needs_decoding",
                     48000,
                     48000,
                     false,
                     {{0, 1024}, {1024, 172800000}},
                     false,
                     0,
                     1,
                     true},
        TimelineCase{"without_timestamps_the_durations_add_up",
                     48000,
                     48000,
                     false,
                     {{kNone, 1024, 100}, {kNone, 1024}, {kNone, 1024}},
                     true,
                     2972,
                     1,
                     true}),
    [](const auto& testInfo) { return testInfo.param.name; });

// Where a sample of a later part lies, and where decoding starts again to reach it.
TEST(TimelinePlaces, SamplesOfAJoinedPartMapToItsOwnTimestamps) {
  PacketTimeline timeline(1, 48000, 48000, false);
  for (const PacketTimeline::Packet& packet : std::vector<PacketTimeline::Packet>{
           {1000, 1024}, {2024, 1024}, {3048, 1024}, {1000, 1024}, {2024, 1024}}) {
    timeline.add(packet);
  }
  ASSERT_TRUE(timeline.finish());
  const auto& second = timeline.segmentAtSample(3072 + 100);
  EXPECT_EQ(second.firstSample, 3072);
  EXPECT_EQ(second.originPts, 1000);
  EXPECT_EQ(second.firstPacket, 3);
  EXPECT_EQ(timeline.ptsAt(second, 3072 + 100), 1100);
  EXPECT_EQ(timeline.sampleAt(second, 2024), 3072 + 1024);
  const auto* checkpoint = timeline.checkpointBefore(3072 + 100);
  ASSERT_NE(checkpoint, nullptr);
  EXPECT_EQ(checkpoint->packet, 3);
  EXPECT_EQ(checkpoint->sample, 3072);
  EXPECT_EQ(timeline.checkpointBefore(-1), nullptr);
}

// While the packets are read, the length vouched for after each packet (worked out by hand):
// it grows to the finished length and never passes it, and is nothing once the packets may
// not tell the length. A channel reads that far before the count is done.
TEST(TimelineVouches, ForNoMoreThanTheFinishedLength) {
  struct Case {
    std::string name;
    bool containerTrimsEnd;
    std::vector<PacketTimeline::Packet> packets;
    std::vector<std::int64_t> vouched;  // samples, after each packet
  };
  const Case cases[] = {
      {"priming_and_padding",
       false,
       {{-312, 960, 312}, {648, 960}, {1608, 960, 0, 100}},
       {648, 1608, 2468}},
      {"chained_links",
       true,
       {{0, 1024}, {1024, 1024}, {0, 1024}, {1024, 1024}},
       {1024, 2048, 3072, 4096}},
      {"a_jump_forward_adds_nothing", false, {{0, 1024}, {1000000, 1024}}, {1024, 2048}},
      {"a_packet_without_a_timestamp", false, {{0, 1024}, {kNone, 1024}}, {1024, 0}},
      {"a_duration_not_told", false, {{0, 1024}, {1024, 0}}, {1024, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketTimeline timeline(1, 48000, 48000, c.containerTrimsEnd);
    std::vector<std::int64_t> vouched;
    for (const auto& packet : c.packets) {
      timeline.add(packet);
      vouched.push_back(timeline.lengthVouchedFor());
    }
    EXPECT_EQ(vouched, c.vouched);
    timeline.finish();
    EXPECT_LE(vouched.back(), timeline.lengthFrames());
  }
}

}  // namespace
