// The live meter's cost and delay at the engine: a stand-in device delivers 10 ms chunks at
// real time (paced by the clock, as the sound server hands over its fragments) into the
// capture's queue, and the capture's measuring thread feeds one loudness measurement with
// every part (integrated, range, history, sample and true peak). For 48 kHz stereo and 7.1:
// the processor time of the whole process over the wall time, as a share of one core, the
// stand-in's own thread left out (goal: at most 2 %), beside the floor measured in the same
// run: the meter alone on the same audio as fast as it goes, per second of audio. Then the
// delay from a step in the sound (silence to a tone) to the first query that shows it, and
// to the momentary loudness within 0.5 LU of the tone's (which the 400 ms window itself
// takes); the window's 100 ms refresh comes on top of the first on screen.
//
// usage: bench_live [SECONDS] [ROUNDS]
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "audio/engine/capture/LiveCapture.h"
#include "audio/engine/loudness/LoudnessMeter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr std::size_t kChunkFrames = 480;  // 10 ms
constexpr double kGoalShare = 0.02;

engine::LoudnessParts everyPart() {
  engine::LoudnessParts parts;
  parts.integrated = parts.range = parts.samplePeak = parts.truePeak = true;
  return parts;
}

engine::AudioFormat formatOf(int channels) {
  engine::AudioFormat format;
  format.sampleRate = kRate;
  format.channels = channels;
  format.speakers = engine::usualSpeakerOrder(channels);
  return format;
}

engine::CaptureDeviceInfo deviceOf(int channels) {
  engine::CaptureDeviceInfo device;
  device.name = "stand-in";
  device.channels = channels;
  device.sampleRate = kRate;
  device.speakers = engine::usualSpeakerOrder(channels);
  return device;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A second of noise at about -20 dBFS, different in each channel, looped by the stand-in.
std::vector<float> noise(int channels) {
  std::vector<float> out(static_cast<std::size_t>(kRate * channels));
  std::mt19937 random(11);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  for (float& sample : out) sample = gauss(random);
  return out;
}

// Delivers audio at real time from a thread of its own, as the server's callback would;
// counts its own processor time so that it can be left out of the capture's.
class PacedStream final : public engine::CaptureStream {
 public:
  // source: what to deliver, looped, frames of channels; stepAt: the frame where the source
  // switches from silence to the sound (0: sound from the start).
  PacedStream(engine::CaptureInbox& inbox, const std::vector<float>& source, int channels,
              std::uint64_t stepAt, std::atomic<std::int64_t>* stepNanos)
      : inbox_(inbox),
        source_(source),
        channels_(static_cast<std::size_t>(channels)),
        stepAt_(stepAt),
        stepNanos_(stepNanos),
        thread_([this] { deliver(); }) {}
  ~PacedStream() override {
    ending_ = true;
    thread_.join();
  }
  bool lost() const override { return false; }
  double ownSeconds() const { return ownSeconds_.load(); }

 private:
  void deliver() {
    const std::size_t sourceFrames = source_.size() / channels_;
    std::vector<float> silence(kChunkFrames * channels_, 0.0f);
    std::uint64_t frame = 0;
    auto due = Clock::now();
    bench::Stopwatch own(bench::TimeKind::ThreadProcessor);
    while (!ending_) {
      const std::size_t at = static_cast<std::size_t>(frame % sourceFrames);
      const bool sounding = frame >= stepAt_;
      if (sounding && frame == stepAt_ && stepNanos_ != nullptr) {
        stepNanos_->store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count());
      }
      const std::size_t frames = std::min(kChunkFrames, sourceFrames - at);
      inbox_.deliver(sounding ? source_.data() + at * channels_ : silence.data(), frames);
      frame += frames;
      ownSeconds_.store(own.seconds());
      due += std::chrono::microseconds(static_cast<long>(frames * 1000000 / kRate));
      std::this_thread::sleep_until(due);
    }
  }

  engine::CaptureInbox& inbox_;
  const std::vector<float>& source_;
  const std::size_t channels_;
  const std::uint64_t stepAt_;
  std::atomic<std::int64_t>* stepNanos_;
  std::atomic<bool> ending_{false};
  std::atomic<double> ownSeconds_{0.0};
  std::thread thread_;
};

struct Started {
  std::unique_ptr<engine::LiveCapture> capture;
  std::shared_ptr<engine::LoudnessMeter> meter;
  PacedStream* stream = nullptr;  // owned by the capture
};

Started start(int channels, const std::vector<float>& source, std::uint64_t stepAt,
              std::atomic<std::int64_t>* stepNanos) {
  Started started;
  auto opener = [&, stepAt, stepNanos](const engine::CaptureDeviceInfo&,
                                       engine::CaptureInbox& inbox) {
    auto stream = std::make_unique<PacedStream>(inbox, source, channels, stepAt, stepNanos);
    started.stream = stream.get();
    return std::unique_ptr<engine::CaptureStream>(std::move(stream));
  };
  started.capture = engine::LiveCapture::start(deviceOf(channels), opener);
  started.meter = engine::LoudnessMeter::create(started.capture->format(), everyPart());
  started.capture->attachTap(started.meter);
  return started;
}

// The share of one core the capture and its measurement take at real time, best of rounds.
double liveShare(int channels, const std::vector<float>& source, double seconds, int rounds) {
  bench::Best best;
  for (int round = 0; round < rounds; ++round) {
    Started live = start(channels, source, 0, nullptr);
    std::this_thread::sleep_for(200ms);  // past the start
    const double processStart = processSeconds();
    const double streamStart = live.stream->ownSeconds();
    bench::Stopwatch wall;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used =
        (processSeconds() - processStart) - (live.stream->ownSeconds() - streamStart);
    best.add(used / wall.seconds());
    if (live.capture->counts().overrunFrames != 0) std::printf("  (overruns in a round)\n");
  }
  return best.value();
}

// The meter alone on the same audio, processor seconds per second of audio, best of rounds.
double meterFloor(int channels, const std::vector<float>& source, int rounds) {
  bench::Best best;
  for (int round = 0; round < rounds; ++round) {
    auto meter = engine::LoudnessMeter::create(formatOf(channels), everyPart());
    bench::Stopwatch time(bench::TimeKind::ThreadProcessor);
    const std::size_t frames = source.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < frames; at += kChunkFrames) {
      meter->process(source.data() + at * static_cast<std::size_t>(channels),
                     std::min(kChunkFrames, frames - at));
    }
    best.add(time.seconds() / (static_cast<double>(frames) / kRate));
  }
  return best.value();
}

struct Delay {
  double firstMs = 0.0;  // the first query above silence
  double fullMs = 0.0;   // the momentary loudness within 0.5 LU of the tone's
};

// A step from silence to a steady tone after a second; the main thread queries every 0.5 ms.
Delay stepDelay(int channels) {
  std::vector<float> tone(static_cast<std::size_t>(kRate * channels));
  for (std::size_t f = 0; f < static_cast<std::size_t>(kRate); ++f) {
    const auto value = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * f / kRate));
    for (int c = 0; c < channels; ++c) tone[f * static_cast<std::size_t>(channels) + c] = value;
  }
  // The tone's momentary loudness, from the meter alone.
  auto reference = engine::LoudnessMeter::create(formatOf(channels), everyPart());
  reference->process(tone.data(), static_cast<std::size_t>(kRate));
  const double toneLufs = *reference->window(400);

  std::atomic<std::int64_t> stepNanos{0};
  Started live = start(channels, tone, kRate, &stepNanos);
  Delay delay;
  bool seen = false;
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    const double lufs = live.meter->window(400).value_or(-INFINITY);
    const std::int64_t step = stepNanos.load();
    if (step != 0) {
      const double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                Clock::now().time_since_epoch())
                                                .count() -
                                            step) /
                        1e6;
      if (!seen && lufs > -70.0) {
        seen = true;
        delay.firstMs = ms;
      }
      if (seen && std::abs(lufs - toneLufs) <= 0.5) {
        delay.fullMs = ms;
        break;
      }
    }
    std::this_thread::sleep_for(500us);
  }
  return delay;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::printf("live metering at real time, %.0f s a round, best of %d rounds\n", seconds, rounds);
  std::printf("%-8s %12s %12s %8s %14s %14s\n", "layout", "share/core", "meter floor", "goal",
              "step seen ms", "step full ms");
  bool met = true;
  for (const auto& [name, channels] : {std::pair{"stereo", 2}, std::pair{"7.1", 8}}) {
    const std::vector<float> source = noise(channels);
    const double share = liveShare(channels, source, seconds, rounds);
    const double floor = meterFloor(channels, source, rounds);
    const Delay delay = stepDelay(channels);
    met &= share <= kGoalShare;
    std::printf("%-8s %11.2f%% %11.2f%% %7s %14.1f %14.1f\n", name, share * 100.0, floor * 100.0,
                share <= kGoalShare ? "met" : "MISSED", delay.firstMs, delay.fullMs);
  }
  std::printf(
      "goal: at most %.0f %% of one core; the floor is the meter alone on the same audio.\n",
      kGoalShare * 100.0);
  std::printf(
      "the step's delay at the query; on screen the window's 100 ms refresh adds at most "
      "100 ms, the device its own latency.\n");
  return met ? 0 : 1;
}
