// A file measured in parts where the channel's reading comes to a part that a pool worker is
// still measuring: the worker's part ends early and the channel's thread measures the rest
// beside it, and the values are those of reading straight through. Also where the split
// falls (worked out by hand) and when a part refuses to end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/Channel.h"
#include "audio/engine/loudness/LaterPart.h"
#include "audio/engine/loudness/LoudnessMeter.h"
#include "audio/engine/loudness/MeasureToEnd.h"
#include "audio/engine/loudness/PartPlan.h"
#include "audio/engine/loudness/SideBySideTap.h"
#include "pool/TaskPool.h"

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kStep = kRate / 10;  // the meter's 100 ms step
constexpr std::int64_t kChecked = kRate / 4;

// Sound that any frame can be computed from its index alone: noise whose level follows a
// slow swell, so that the loudness, its range and every join's compared frames vary.
float sampleAt(std::int64_t frame, int channel) {
  std::uint64_t x = static_cast<std::uint64_t>(frame) * 2u + static_cast<std::uint64_t>(channel);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdu;
  x ^= x >> 33;
  const float noise = static_cast<float>(x >> 40) / static_cast<float>(1u << 24) - 0.5f;
  const double seconds = static_cast<double>(frame) / kRate;
  return noise * static_cast<float>(0.3 + 0.25 * std::sin(seconds / 3.0));
}

// What the test's decoders share: how many were opened again, where they were placed, and
// how a reopened one (a worker's) is held back: after its first reads it waits until the
// channel's own decoder has read to holdUntil, then reads slowly.
struct Opened {
  std::mutex mutex;
  std::vector<std::int64_t> seeks;  // every seek of a reopened decoder, in frames
  std::atomic<int> reopened{0};
  std::atomic<std::int64_t> channelAt{0};     // frames the channel's decoder has read
  std::atomic<std::int64_t> reopenedRead{0};  // frames every reopened decoder has read
  std::int64_t holdUntil = 0;
  std::chrono::microseconds readDelay{0};  // per read of a reopened decoder, once let go
};

class GeneratedDecoder final : public engine::Decoder {
 public:
  // opened: null for the channel's own decoder, which tells shared how far it has read.
  GeneratedDecoder(std::int64_t length, Opened* opened, Opened* shared = nullptr)
      : length_(length), opened_(opened), shared_(shared) {
    format_.sampleRate = kRate;
    format_.channels = 2;
  }
  const engine::AudioFormat& format() const override { return format_; }
  std::int64_t lengthFrames() const override { return length_; }
  std::size_t read(float* out, std::size_t maxFrames) override {
    if (opened_ != nullptr && ++reads_ > 3) holdBack();
    const auto frames =
        static_cast<std::size_t>(std::min<std::int64_t>(length_ - at_, std::int64_t(maxFrames)));
    for (std::size_t i = 0; i < frames; ++i, ++at_) {
      out[2 * i] = sampleAt(at_, 0);
      out[2 * i + 1] = sampleAt(at_, 1);
    }
    if (opened_ == nullptr && shared_ != nullptr) shared_->channelAt.store(at_);
    if (opened_ != nullptr) opened_->reopenedRead += static_cast<std::int64_t>(frames);
    return frames;
  }
  bool seek(std::int64_t frame) override {
    if (frame < 0 || frame > length_) return false;
    if (opened_ != nullptr) {
      std::lock_guard lock(opened_->mutex);
      opened_->seeks.push_back(frame);
    }
    at_ = frame;
    return true;
  }
  bool resumesExactlyAfterRunIn() const override { return true; }
  double runInSeconds() const override { return 0.0; }

 private:
  void holdBack() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (opened_->channelAt.load() < opened_->holdUntil &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(opened_->readDelay);
  }

  engine::AudioFormat format_;
  const std::int64_t length_;
  Opened* const opened_;  // null for the channel's own decoder
  Opened* const shared_;
  std::int64_t at_ = 0;
  int reads_ = 0;
};

struct Values {
  double integrated = 0, range = 0, maxMomentary = 0, maxShortTerm = 0, truePeak = 0;
  std::vector<float> shortTerm;
};

// Measures a file of length frames on a channel: straight through with threads 1, else in
// parts offered to workers.
Values measure(std::int64_t length, unsigned threads, pool::TaskPool* workers, Opened& opened) {
  engine::Channel channel(std::make_unique<GeneratedDecoder>(length, nullptr, &opened),
                          engine::ChannelOptions{}, [length, &opened] {
                            ++opened.reopened;
                            return engine::DecoderOpenResult{
                                std::make_unique<GeneratedDecoder>(length, &opened),
                                engine::Error::None};
                          });
  auto meter = std::shared_ptr<engine::LoudnessMeter>(
      engine::LoudnessMeter::create(channel.format(), {true, true, true, true}));
  EXPECT_NE(meter, nullptr);
  if (meter == nullptr) return {};
  auto tap = std::make_shared<engine::SideBySideTap>(meter, 2);
  channel.attachTap(tap);
  EXPECT_EQ(engine::measureToEnd(channel, *meter, *tap, threads, workers, {}),
            engine::MeasureOutcome::Ended);
  EXPECT_EQ(channel.readPosition(), length);
  tap->drain();  // the meter has then measured every frame the channel gave
  channel.detachTap(tap.get());
  Values values;
  values.integrated = meter->integrated().value_or(NAN);
  values.range = meter->range().value_or(NAN);
  values.maxMomentary = meter->maxMomentary().value_or(NAN);
  values.maxShortTerm = meter->maxShortTerm().value_or(NAN);
  values.truePeak = meter->truePeak().value_or(NAN);
  const std::size_t steps = meter->history(3000, nullptr, 0).value_or(0);
  values.shortTerm.resize(steps);
  meter->history(3000, values.shortTerm.data(), steps);
  return values;
}

TEST(LoudnessRestSplit, APartStillMeasuredWhenTheChannelComesToItHasItsRestMeasuredBesideIt) {
  // 64 s in four parts of 16 s: the one worker takes the last part and is held early in it
  // until the channel has read the other three, then reads on slowly.
  const std::int64_t length = 64 * std::int64_t{kRate};
  Opened straightOpened;
  const Values straight = measure(length, 1, nullptr, straightOpened);
  EXPECT_EQ(straightOpened.reopened.load(), 0);

  Opened opened;
  opened.holdUntil = 48 * std::int64_t{kRate};
  opened.readDelay = std::chrono::microseconds(2000);
  pool::TaskPool workers(1);
  const Values parts = measure(length, 2, &workers, opened);

  // The worker's decoder, then one for the rest, placed its warm-up (the join's compared
  // frames, no run-in) before a split inside the last part, on the meter's step grid.
  ASSERT_EQ(opened.reopened.load(), 2);
  ASSERT_EQ(opened.seeks.size(), 2u);
  const std::int64_t lastStart = 48 * std::int64_t{kRate};
  EXPECT_EQ(opened.seeks[0], lastStart - kChecked);
  const std::int64_t split = opened.seeks[1] + kChecked;
  EXPECT_GT(split, lastStart);
  EXPECT_LT(split, length);
  EXPECT_EQ((split - lastStart) % kStep, 0);
  // Both were joined: the reopened decoders read the last part and each one's compared frames
  // before it once (16 s and twice a quarter second), and the channel's own no further than
  // the last part's start.
  EXPECT_EQ(opened.reopenedRead.load(), 792000);
  EXPECT_EQ(opened.channelAt.load(), lastStart);

  EXPECT_NEAR(parts.integrated, straight.integrated, 1e-9);
  EXPECT_NEAR(parts.range, straight.range, 1e-9);
  EXPECT_NEAR(parts.maxMomentary, straight.maxMomentary, 1e-9);
  EXPECT_NEAR(parts.maxShortTerm, straight.maxShortTerm, 1e-9);
  EXPECT_EQ(parts.truePeak, straight.truePeak);
  ASSERT_EQ(parts.shortTerm.size(), straight.shortTerm.size());
  for (std::size_t i = 0; i < straight.shortTerm.size(); ++i) {
    ASSERT_NEAR(parts.shortTerm[i], straight.shortTerm[i], 1e-4) << "step " << i;
  }
}

TEST(LoudnessRestSplit, TheSplitSharesWhatIsLeftEvenlyOrIsNotMade) {
  struct Case {
    const char* what;
    std::int64_t claimed;
    std::int64_t expected;
  };
  // A part from 480000 to 1248000 (10 s to 26 s at 48 kHz), a warm-up of 12000 frames, steps
  // of 4800, rests of at least 96000 (2 s), 12000 frames compared at a join.
  const Case cases[] = {
      // (480000 + 1248000 + 12000) / 2 = 870000, down to the step grid from 480000: 868800.
      {"the worker at the part's start", 480000, 868800},
      // (600000 + 1248000 + 12000) / 2 = 930000 -> 480000 + 93 * 4800 = 926400.
      {"the worker a stretch in", 600000, 926400},
      // Still in its warm-up: as from the start, (470000 + 1260000) / 2 = 865000 -> 864000.
      {"the worker still warming up", 470000, 864000},
      // (1040000 + 1260000) / 2 = 1150000 -> 1147200, a rest of 100800: just long enough.
      {"a rest just over two seconds", 1040000, 1147200},
      // (1060000 + 1260000) / 2 = 1160000 -> 1156800, a rest of 91200: not worth it.
      {"a rest under two seconds", 1060000, 0},
      {"the worker at the part's end", 1248000, 0},
  };
  for (const Case& c : cases) {
    engine::RestSplit split;
    split.start = 480000;
    split.end = 1248000;
    split.claimed = c.claimed;
    split.warmUp = 12000;
    split.step = 4800;
    split.checked = 12000;
    split.shortestRest = 96000;
    EXPECT_EQ(engine::restSplitPoint(split), c.expected) << c.what;
  }
}

// A decoder whose reads wait, after the first `free` of them, until the test lets them go.
class GatedDecoder final : public engine::Decoder {
 public:
  explicit GatedDecoder(int free) : free_(free) {
    format_.sampleRate = kRate;
    format_.channels = 2;
  }
  const engine::AudioFormat& format() const override { return format_; }
  std::int64_t lengthFrames() const override { return 60 * std::int64_t{kRate}; }
  std::size_t read(float* out, std::size_t maxFrames) override {
    if (free_-- <= 0) {
      std::unique_lock lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    for (std::size_t i = 0; i < maxFrames; ++i, ++at_) {
      out[2 * i] = sampleAt(at_, 0);
      out[2 * i + 1] = sampleAt(at_, 1);
    }
    return maxFrames;
  }
  bool seek(std::int64_t frame) override {
    at_ = frame;
    return true;
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  engine::AudioFormat format_;
  int free_;
  std::int64_t at_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

TEST(LoudnessRestSplit, APartEndsEarlyOnlyBeforeItsReadingReachesTheComparedFrames) {
  // A part from 1 s to 11 s with a warm-up of a quarter second, read in pieces of 10000
  // frames: the warm-up's 12000 frames take two reads, the part's first two go on to 1 s +
  // 20000, and the third read, which has claimed its piece up to 1 s + 30000, is held.
  auto* gated = new GatedDecoder(4);
  std::unique_ptr<engine::Decoder> decoder(gated);
  auto meter = engine::LoudnessMeter::create(gated->format(), {true, true, true, true});
  ASSERT_NE(meter, nullptr);
  meter->startAt(kRate);
  const engine::LaterPart::Span span{kRate - kChecked, kRate, 11 * std::int64_t{kRate}};
  engine::LaterPart part([&decoder] { return std::move(decoder); }, std::move(meter), span, kRate);
  std::thread worker([&part] { part.run(); });
  gated->waitUntilHeld();
  const std::int64_t claimed = part.claimedTo();
  EXPECT_EQ(claimed, kRate + 30000);

  EXPECT_FALSE(part.endAt(claimed + kChecked - 1)) << "a compared frame already claimed";
  EXPECT_FALSE(part.endAt(span.end)) << "not before its end";
  EXPECT_TRUE(part.endAt(claimed + kChecked));
  EXPECT_FALSE(part.endAt(6 * std::int64_t{kRate})) << "never later again";
  gated->letGo();
  worker.join();

  EXPECT_TRUE(part.measuredWhole());
  EXPECT_EQ(part.span().end, claimed + kChecked);
  EXPECT_EQ(part.framesDone(), claimed + kChecked - kRate);
  EXPECT_EQ(part.meter().framesMeasured(), claimed + kChecked);  // placed at kRate
  EXPECT_TRUE(part.digestBeforeEnd().heardSomething());
}

}  // namespace
