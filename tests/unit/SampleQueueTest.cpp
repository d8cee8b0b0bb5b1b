// The capture queue on its own: what goes in comes out whole and in order across the wrap of
// its ring, a full queue takes only what fits, and an empty one gives nothing.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/capture/SampleQueue.h"

namespace {

// Frames of two channels whose samples count up from first: frame i holds 2i and 2i + 1.
std::vector<float> counting(std::size_t frames, float first = 0.0f) {
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = first + static_cast<float>(i);
  return samples;
}

TEST(SampleQueue, CapacityIsRoundedUpToAPowerOfTwo) {
  EXPECT_EQ(engine::SampleQueue(1000, 2).capacityFrames(), 1024u);
  EXPECT_EQ(engine::SampleQueue(1024, 2).capacityFrames(), 1024u);
  EXPECT_EQ(engine::SampleQueue(0, 1).capacityFrames(), 1u);
}

TEST(SampleQueue, KeepsOrderAcrossTheWrap) {
  engine::SampleQueue queue(8, 2);
  std::vector<float> out(16);
  // Six in, five out, six in: the second six straddle the ring's end.
  ASSERT_EQ(queue.push(counting(6).data(), 6), 6u);
  ASSERT_EQ(queue.pop(out.data(), 5), 5u);
  ASSERT_EQ(queue.push(counting(6, 12.0f).data(), 6), 6u);
  EXPECT_EQ(queue.queuedFrames(), 7u);
  ASSERT_EQ(queue.pop(out.data(), 16), 7u);
  const std::vector<float> expected = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 14), expected);
}

TEST(SampleQueue, FullQueueTakesOnlyWhatFitsAndEmptyGivesNothing) {
  engine::SampleQueue queue(4, 2);
  std::vector<float> out(8, -1.0f);
  EXPECT_EQ(queue.pop(out.data(), 4), 0u);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(queue.push(counting(3).data(), 3), 3u);
  EXPECT_EQ(queue.push(counting(3, 6.0f).data(), 3), 1u);  // room for one frame
  EXPECT_EQ(queue.push(counting(1).data(), 1), 0u);
  ASSERT_EQ(queue.pop(out.data(), 4), 4u);
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
