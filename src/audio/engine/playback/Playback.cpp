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

void dropVoices(State& s) {
  for (const auto& voice : s.mixer.removeAll()) {
    voice->released = true;
    voice->playing = false;
  }
}

// Into the mix, if not there yet; prime decodes its first frames on the calling thread.
void startVoice(MixerVoice& voice, bool prime) {
  if (voice.playing) return;
  voice.timeline().clear();
  voice.rearmEnd();
  if (prime) voice.primeIfEmpty();
  voice.playing = true;
}

// From a user's thread: the decode-ahead thread looks at the buffers now.
void wakeFeeder(State& s) {
  std::lock_guard lock(s.lifecycle);
  if (s.feeder) s.feeder->wake();
}

// From the start, replacing what was queued.
bool restartFromTheStart(State& s, MixerVoice& voice) {
  if (!voice.moveTo(0)) return fail(Error::BadPosition, false);
  forgetWhatWasMixedBefore(s, voice);
  return true;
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
  // No user code runs on the mixing thread; the end syncs, on the decode-ahead thread,
  // come through freeFromEndSync.
  assert(!Mixer::onMixingThread() && !PlayBufferFeeder::onFeederThread());
  State& s = state();
  std::lock_guard lock(s.lifecycle);
  if (!s.initialised) return fail(Error::NotInitialised, false);
  s.initialised = false;
  s.output.reset();  // joins the mixing thread
  s.feeder.reset();  // joins the decode-ahead thread
  dropVoices(s);
  return succeed(true);
}

bool freeFromEndSync() {
  assert(PlayBufferFeeder::onFeederThread());
  dropVoices(state());
  return fail(Error::Illegal, false);
}

bool isInitialised() { return state().initialised; }

bool play(const std::shared_ptr<Channel>& channel, bool restart) {
  assert(!PlayBufferFeeder::onFeederThread());
  State& s = state();
  if (!s.initialised) return fail(Error::NotInitialised, false);
  const auto voice = s.mixer.voiceFor(channel);
  if (restart && !restartFromTheStart(s, *voice)) return false;
  startVoice(*voice, true);
  wakeFeeder(s);
  return true;
}

bool playFromAnotherEndSync(const std::shared_ptr<Channel>& channel, bool restart) {
  assert(PlayBufferFeeder::onFeederThread());
  State& s = state();
  if (!s.initialised) return fail(Error::NotInitialised, false);
  const auto voice = s.mixer.voiceFor(channel);
  assert(!voice->runningEndSyncsHere());
  if (restart && !restartFromTheStart(s, *voice)) return false;
  startVoice(*voice, false);
  // Not through the lifecycle lock: free() on another thread may hold it while it joins
  // this very thread.
  PlayBufferFeeder::goRoundAgainFromItsThread();
  return true;
}

bool playAfterEnd(const std::shared_ptr<Channel>& channel, bool restart) {
  State& s = state();
  if (!s.initialised) return fail(Error::NotInitialised, false);
  const auto voice = s.mixer.voiceFor(channel);
  assert(voice->runningEndSyncsHere());
  // The start follows the end's frames.
  if (restart && !voice->continueAfterEndAt(0)) return fail(Error::BadPosition, false);
  // The voice's feed lock is held by this thread around its syncs: no priming here.
  startVoice(*voice, false);
  PlayBufferFeeder::goRoundAgainFromItsThread();
  return true;
}

void stop(Channel& channel) {
  State& s = state();
  const auto voice = s.mixer.find(channel);
  if (voice == nullptr) return;
  assert(!voice->runningEndSyncsHere());
  voice->playing = false;
  // Once stopped, nothing more is taken from the channel: its position holds still.
  s.mixer.waitForBlockEnd();
}

void stopAtEnd(Channel& channel) {
  // The end's frames, decoded ahead, are still to be heard (MixerVoice asserts this is
  // the voice's own end sync).
  if (const auto voice = state().mixer.find(channel)) voice->stopAtThisEnd();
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
  if (!voice->moveTo(frame)) return false;
  forgetWhatWasMixedBefore(state(), *voice);
  return true;
}

bool setPositionAfterEnd(Channel& channel, std::int64_t frame) {
  const auto voice = state().mixer.find(channel);
  if (voice == nullptr) return channel.setReadPosition(frame);
  return voice->continueAfterEndAt(frame);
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
