// Playable channels: the output (device or silent clock), the mixer and its
// decode-ahead thread, and the calls of the interface that act on them.
#include "Playback.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <mutex>

#include "Mixer.h"
#include "Output.h"
#include "PlayBufferFeeder.h"
#include "RecoveringOutput.h"
#include "SilentClock.h"
#include "audio/engine/ErrorState.h"
#include "audio/engine/HandleTable.h"

namespace engine::playback {

namespace {

constexpr int kSilentBlockFrames = kOutputRate / 100;          // 10 ms
constexpr std::int64_t kLevelWindowFrames = kOutputRate / 50;  // 20 ms

struct State {
  std::mutex lifecycle;  // serialises init and free
  Mixer mixer{kOutputRate};
  std::unique_ptr<PlayBufferFeeder> feeder;
  std::unique_ptr<Output> output;
  std::atomic<bool> initialised{false};
};

// Never destroyed: an output left running at exit must not find the mixer gone.
State& state() {
  static State* const instance = new State;
  return *instance;
}

// After a user's move: a block being mixed meanwhile may still record frames from before
// the move, so its end is awaited before the record is cleared.
void forgetWhatWasMixedBefore(State& s, MixerVoice& voice) {
  s.mixer.waitForBlockEnd();
  voice.timeline().clear();
}

}  // namespace

bool init() {
  State& s = state();
  std::lock_guard lock(s.lifecycle);
  if (s.initialised) return fail(Error::AlreadyInitialised, false);
  const RenderFunction render = [&mixer = s.mixer](float* out, int frames) {
    mixer.render(out, frames);
  };
  s.feeder = std::make_unique<PlayBufferFeeder>(s.mixer);
  std::unique_ptr<Device> device = openDevice(kOutputRate, render);
  const bool haveDevice = device != nullptr;
  if (haveDevice) {
    s.mixer.setBufferedFrames(device->bufferedFrames());
    // A device lost later (the sound server restarting) is opened again by itself.
    s.output = startRecoveringOutput(
        std::move(device),
        [](const RenderFunction& again) { return openDevice(kOutputRate, again); }, render,
        [&mixer = s.mixer](int frames) { mixer.setBufferedFrames(frames); },
        RecoveryTiming{kOutputRate, kSilentBlockFrames});
  } else {
    // Without a device, everything still works and plays in time, just silently.
    s.output = startSilentClock(kOutputRate, kSilentBlockFrames, render);
    s.mixer.setBufferedFrames(s.output->bufferedFrames());
  }
  s.initialised = true;
  return haveDevice ? succeed(true) : fail(Error::NoDevice, false);
}

bool free() {
  State& s = state();
  auto dropVoices = [&s] {
    for (const auto& voice : s.mixer.removeAll()) {
      voice->released = true;
      voice->playing = false;
    }
  };
  // No user code runs on the mixing thread; the decode-ahead thread, where the end syncs
  // run, cannot join itself: from an end sync, only silence everything.
  assert(!Mixer::onMixingThread());
  if (PlayBufferFeeder::onFeederThread()) {
    dropVoices();
    return fail(Error::Illegal, false);
  }
  std::lock_guard lock(s.lifecycle);
  if (!s.initialised) return fail(Error::NotInitialised, false);
  s.initialised = false;
  s.output.reset();  // joins the mixing thread
  s.feeder.reset();
  dropVoices();
  return succeed(true);
}

bool isInitialised() { return state().initialised; }

bool play(const std::shared_ptr<Channel>& channel, bool restart) {
  State& s = state();
  if (!s.initialised) return fail(Error::NotInitialised, false);
  const auto voice = s.mixer.voiceFor(channel);
  if (restart) {
    if (voice->runningEndSyncsHere()) {
      // From the voice's own end sync: the start follows the end's frames.
      if (!voice->continueAfterEndAt(0)) return fail(Error::BadPosition, false);
    } else {
      if (!voice->moveTo(0)) return fail(Error::BadPosition, false);
      forgetWhatWasMixedBefore(s, *voice);
    }
  }
  if (!voice->playing) {
    voice->timeline().clear();
    voice->rearmEnd();
    if (!PlayBufferFeeder::onFeederThread()) voice->primeIfEmpty();
    voice->playing = true;
  }
  std::lock_guard lock(s.lifecycle);
  if (s.feeder) s.feeder->wake();
  return true;
}

void stop(Channel& channel) {
  State& s = state();
  const auto voice = s.mixer.find(channel);
  if (voice == nullptr) return;
  // From its own end sync: the end's frames, decoded ahead, are still to be heard.
  if (voice->runningEndSyncsHere()) {
    voice->stopAtThisEnd();
    return;
  }
  voice->playing = false;
  // Once stopped, nothing more is taken from the channel: its position holds still.
  s.mixer.waitForBlockEnd();
}

bool isPlaying(const Channel& channel) {
  const auto voice = state().mixer.find(channel);
  return voice != nullptr && voice->playing && !voice->released;
}

std::int64_t heardPosition(Channel& channel) {
  State& s = state();
  const auto voice = s.mixer.find(channel);
  if (voice == nullptr) return channel.readPosition();
  if (voice->playing) {
    if (const auto heard = voice->timeline().sourceAt(s.mixer.heardFrame())) {
      return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(*heard)), 0,
                                      channel.lengthFrames());
    }
  }
  return voice->pendingPosition();
}

bool setPosition(Channel& channel, std::int64_t frame) {
  const auto voice = state().mixer.find(channel);
  if (voice == nullptr) return channel.setReadPosition(frame);
  // From the voice's own end sync, the end's frames are still to be heard: playback goes
  // on from frame after them. A user's move (even to the very end, which is a new end for
  // the syncs) replaces what was queued and shows at once.
  if (voice->runningEndSyncsHere()) return voice->continueAfterEndAt(frame);
  if (!voice->moveTo(frame)) return false;
  forgetWhatWasMixedBefore(state(), *voice);
  return true;
}

bool heardLevel(Channel& channel, std::uint32_t& level) {
  State& s = state();
  const auto voice = s.mixer.find(channel);
  level = voice != nullptr && voice->playing
              ? voice->timeline().levelBefore(s.mixer.heardFrame(), kLevelWindowFrames)
              : 0;
  return true;
}

std::uint32_t addEndSync(const std::shared_ptr<Channel>& channel,
                         std::function<void(std::uint32_t sync)> run) {
  const std::uint32_t sync = issueHandle();
  state().mixer.voiceFor(channel)->addEndSync(EndSync{sync, std::move(run)});
  return sync;
}

void release(Channel& channel) {
  State& s = state();
  const auto voice = s.mixer.remove(channel);
  if (voice == nullptr) return;
  voice->released = true;
  voice->playing = false;
  s.mixer.waitForBlockEnd();
}

}  // namespace engine::playback
