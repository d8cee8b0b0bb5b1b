// A loop played from a source that is slow to read and slower to seek (a busy disk, a
// long Vorbis seek): the decode-ahead thread reads it, never the mixing thread, and the
// loop still plays frame for frame. A source that stalls for longer than the play buffer
// lasts (or a machine too busy to run the decode-ahead thread) starves the device: that is
// heard as silence, after which the frames go on where they left off, none skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "PlaybackFixtures.h"
#include "audio/engine/Channel.h"
#include "audio/engine/decode/FfmpegDecoder.h"
#include "audio/engine/playback/Mixer.h"
#include "audio/engine/playback/Playback.h"

using namespace playback_test;

namespace {

constexpr int kRate = 48000;

// What the slow source saw: reads and seeks, and whether any came on the mixing thread.
struct SourceLog {
  std::atomic<int> reads{0};
  std::atomic<int> seeks{0};
  std::atomic<bool> mixingThreadRead{false};
};

// A real decoder behind a source that takes 15 ms for every read and 40 ms for every
// seek: at 4096 frames a read it still keeps up with the ear (85 ms of sound), but a
// single read or seek on the mixing thread would overrun the device's buffer. With a
// stall, the first read after the first seek also waits for it (on the decode-ahead
// thread, which runs the end syncs and so the seeks).
class SlowDecoder final : public engine::Decoder {
 public:
  SlowDecoder(std::unique_ptr<engine::Decoder> inner, SourceLog& log,
              std::function<void()> stallAfterFirstSeek)
      : inner_(std::move(inner)), log_(log), stall_(std::move(stallAfterFirstSeek)) {}

  const engine::AudioFormat& format() const override { return inner_->format(); }
  std::int64_t lengthFrames() const override { return inner_->lengthFrames(); }
  std::size_t read(float* out, std::size_t maxFrames) override {
    note(log_.reads);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    if (stall_ && log_.seeks > 0) std::exchange(stall_, nullptr)();
    return inner_->read(out, maxFrames);
  }
  bool seek(std::int64_t frame) override {
    note(log_.seeks);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return inner_->seek(frame);
  }

 private:
  void note(std::atomic<int>& count) {
    ++count;
    if (engine::Mixer::onMixingThread()) log_.mixingThreadRead = true;
  }

  std::unique_ptr<engine::Decoder> inner_;
  SourceLog& log_;
  std::function<void()> stall_;
};

struct Loop {
  engine::Channel* channel = nullptr;
  std::int64_t start = 0;  // frames
  std::atomic<int> calls{0};
};

// Whether a recording holds silence after its first sound: the device was starved.
bool starvedSinceTheFirstSound(const std::filesystem::path& recording) {
  const std::vector<float> sofar = readRecording(recording);
  return endOfSound(sofar, firstSound(sofar)) < sofar.size() / 2;
}

// Plays a short file in a loop from the slow source, until three loops have been heard, and
// checks that every frame came in order and that the mixing thread never read the source.
// With stall, the source holds its first read after the first seek until the device has
// been starved, and the recording must show it. heard: the sound heard, silence set aside.
void playLoopFromSlowSource(bool stall, HeardSound& heard) {
  fixtures::TempDir dir;
  const auto recording = dir.path() / "recording.raw";
  useDiskDriver(recording);
  constexpr std::int64_t kFrames = 14000;    // about 0.3 s: several reads, not whole chunks
  constexpr std::int64_t kLoopStart = 5000;  // frames
  const auto path = dir.path() / "source.wav";
  fixtures::writeWav(path, numberedSignal(kRate, kFrames));
  const std::vector<float> file = decodeAll(path);
  ASSERT_EQ(file.size(), 2u * kFrames);

  ASSERT_EQ(BASS_Init(-1, kRate, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), TRUE);
  SourceLog log;
  std::atomic<bool> starved{false};
  std::function<void()> stallUntilStarved;
  if (stall) {
    stallUntilStarved = [&] {
      starved = waitUntil([&] { return starvedSinceTheFirstSound(recording); });
    };
  }
  engine::DecoderOpenResult opened = engine::openFfmpegDecoder(path.string());
  ASSERT_NE(opened.decoder, nullptr);
  const auto channel = std::make_shared<engine::Channel>(
      std::make_unique<SlowDecoder>(std::move(opened.decoder), log, stallUntilStarved),
      engine::ChannelOptions{});
  Loop loop;
  loop.channel = channel.get();
  loop.start = kLoopStart;
  const auto loopBack = [&loop](std::uint32_t) {
    engine::playback::setPositionAfterEnd(*loop.channel, loop.start);
    ++loop.calls;
  };
  ASSERT_NE(engine::playback::addEndSync(channel, loopBack), 0u);
  ASSERT_TRUE(engine::playback::play(channel, false));

  const auto wanted = static_cast<std::size_t>(kFrames + 3 * (kFrames - kLoopStart));
  const auto heardSoFar = [&] { return heardSound(heardFrameNumbers(readRecording(recording))); };
  ASSERT_TRUE(waitUntil([&] { return heardSoFar().frames.size() >= wanted; }))
      << "heard so far: " << heardSoFar().frames.size() << " frames";
  engine::playback::stop(*channel);
  engine::playback::release(*channel);
  ASSERT_EQ(BASS_Free(), TRUE);

  EXPECT_FALSE(log.mixingThreadRead) << "the mixing thread read the source";
  EXPECT_GE(log.seeks, 3) << "every loop seeks";
  if (stall) {
    EXPECT_TRUE(starved) << "the stalled source never starved the device";
  }
  // The file from its start, then from the loop start at every end; silence between two
  // frames is a starved device's, a skipped or repeated frame the player's.
  const std::vector<float> heardRecording = readRecording(recording);
  heard = heardSound(heardFrameNumbers(heardRecording));
  ASSERT_GE(heard.frames.size(), wanted);
  for (std::size_t k = 0; k < heard.frames.size(); ++k) {
    const auto i = static_cast<std::int64_t>(k);
    const std::int64_t expected =
        i < kFrames ? i : kLoopStart + (i - kFrames) % (kFrames - kLoopStart);
    ASSERT_EQ(heard.frames[k], expected) << "heard frame " << k;
  }
  EXPECT_EQ(firstAlteredFrame(heardRecording, file), heardRecording.size() / 2);
}

TEST(SlowSource, TheLoopPlaysFrameForFrameAndTheMixingThreadNeverReads) {
  HeardSound heard;
  playLoopFromSlowSource(false, heard);
}

TEST(SlowSource, AStallPastThePlayBufferIsSilenceAndTheFramesGoOnInOrder) {
  HeardSound heard;
  ASSERT_NO_FATAL_FAILURE(playLoopFromSlowSource(true, heard));
  EXPECT_FALSE(heard.gapsBefore.empty()) << "no silence heard for the stall";
}

}  // namespace
