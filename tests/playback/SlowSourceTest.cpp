// A loop played from a source that is slow to read and slower to seek (a busy disk, a
// long Vorbis seek): the decode-ahead thread reads it, never the mixing thread, and the
// loop still plays without a gap, frame for frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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
// single read or seek on the mixing thread would overrun the device's buffer.
class SlowDecoder final : public engine::Decoder {
 public:
  SlowDecoder(std::unique_ptr<engine::Decoder> inner, SourceLog& log)
      : inner_(std::move(inner)), log_(log) {}

  const engine::AudioFormat& format() const override { return inner_->format(); }
  std::int64_t lengthFrames() const override { return inner_->lengthFrames(); }
  std::size_t read(float* out, std::size_t maxFrames) override {
    note(log_.reads);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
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
};

struct Loop {
  engine::Channel* channel = nullptr;
  std::int64_t start = 0;  // frames
  std::atomic<int> calls{0};
};

// The first frame of sound and the frames of sound from there up to the first silence.
std::pair<std::size_t, std::size_t> soundIn(const std::vector<float>& stereo) {
  const std::size_t start = firstSound(stereo);
  return {start, endOfSound(stereo, start) - start};
}

TEST(SlowSource, TheLoopIsGaplessAndTheMixingThreadNeverReads) {
  fixtures::TempDir dir;
  const auto recording = dir.path() / "recording.raw";
  useDiskDriver(recording);
  constexpr std::int64_t kFrames = 14000;    // about 0.3 s: several reads, not whole chunks
  constexpr std::int64_t kLoopStart = 5000;  // frames
  const auto path = dir.path() / "source.wav";
  fixtures::writeWav(path, taggedSignal(kRate, 2, kFrames));
  const std::vector<float> file = decodeAll(path);
  ASSERT_EQ(file.size(), 2u * kFrames);

  ASSERT_EQ(BASS_Init(-1, kRate, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), TRUE);
  SourceLog log;
  engine::DecoderOpenResult opened = engine::openFfmpegDecoder(path.string());
  ASSERT_NE(opened.decoder, nullptr);
  const auto channel = std::make_shared<engine::Channel>(
      std::make_unique<SlowDecoder>(std::move(opened.decoder), log), engine::ChannelOptions{});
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
  ASSERT_TRUE(waitUntil([&] { return soundIn(readRecording(recording)).second >= wanted; }))
      << "sound so far: " << soundIn(readRecording(recording)).second << " frames";
  engine::playback::stop(*channel);
  engine::playback::release(*channel);
  ASSERT_EQ(BASS_Free(), TRUE);

  EXPECT_FALSE(log.mixingThreadRead) << "the mixing thread read the source";
  EXPECT_GE(log.seeks, 3) << "every loop seeks";
  const std::vector<float> heard = readRecording(recording);
  const auto [start, frames] = soundIn(heard);
  ASSERT_GE(frames, wanted);
  for (std::size_t k = 0; k < frames; ++k) {
    const auto i = static_cast<std::int64_t>(k);
    const auto e = static_cast<std::size_t>(
        i < kFrames ? i : kLoopStart + (i - kFrames) % (kFrames - kLoopStart));
    ASSERT_EQ(heard[2 * (start + k)], file[2 * e]) << "output frame " << k << ", file frame " << e;
    ASSERT_EQ(heard[2 * (start + k) + 1], file[2 * e + 1]) << "output frame " << k;
  }
}

}  // namespace
