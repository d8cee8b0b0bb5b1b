#include "Mixer.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace engine {

namespace {
thread_local bool mixingHere = false;
}

Mixer::Mixer(int outputRate) : outputRateHz_(outputRate) { mixing_.reserve(64); }

bool Mixer::onMixingThread() { return mixingHere; }

void Mixer::setBufferedFrames(int frames) {
  std::lock_guard lock(clockMutex_);
  bufferedFrames_ = frames;
}

std::int64_t Mixer::heardFrame() const {
  std::lock_guard lock(clockMutex_);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - blockTime_).count();
  // The device plays on smoothly between blocks, but never past what was mixed.
  const std::int64_t sinceBlock =
      std::min<std::int64_t>(static_cast<std::int64_t>(elapsed * outputRateHz_), blockFrames_);
  return std::max<std::int64_t>(0, blockStartFrame_ + sinceBlock - bufferedFrames_);
}

void Mixer::render(float* out, int frames) {
  mixingHere = true;
  std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(frames), 0.0f);
  std::int64_t start = 0;
  {
    std::lock_guard lock(clockMutex_);
    start = renderedFrames_;
    blockStartFrame_ = start;
    blockFrames_ = frames;
    blockTime_ = std::chrono::steady_clock::now();
  }
  {
    std::lock_guard block(blockMutex_);
    {
      std::lock_guard lock(voicesMutex_);
      mixing_.assign(voices_.begin(), voices_.end());
    }
    for (int done = 0; done < frames;) {
      const int step = std::min(frames - done, MixerVoice::kMaxMixOutputFrames);
      for (const auto& voice : mixing_) {
        if (voice->playing && !voice->released) voice->mix(out + 2 * done, step, start + done);
      }
      done += step;
    }
    mixing_.clear();
  }
  {
    std::lock_guard lock(clockMutex_);
    renderedFrames_ = start + frames;
  }
  mixingHere = false;
}

std::shared_ptr<MixerVoice> Mixer::voiceFor(const std::shared_ptr<Channel>& channel) {
  if (auto found = find(*channel)) return found;
  // Made outside the lock: the mixing thread takes it every block.
  auto made = std::make_shared<MixerVoice>(channel, outputRateHz_);
  std::lock_guard lock(voicesMutex_);
  for (const auto& voice : voices_) {
    if (&voice->channel() == channel.get()) return voice;
  }
  voices_.push_back(made);
  return made;
}

std::shared_ptr<MixerVoice> Mixer::find(const Channel& channel) const {
  std::lock_guard lock(voicesMutex_);
  for (const auto& voice : voices_) {
    if (&voice->channel() == &channel) return voice;
  }
  return nullptr;
}

std::shared_ptr<MixerVoice> Mixer::remove(const Channel& channel) {
  std::lock_guard lock(voicesMutex_);
  const auto it = std::find_if(voices_.begin(), voices_.end(),
                               [&](const auto& voice) { return &voice->channel() == &channel; });
  if (it == voices_.end()) return nullptr;
  auto voice = std::move(*it);
  voices_.erase(it);
  return voice;
}

std::vector<std::shared_ptr<MixerVoice>> Mixer::removeAll() {
  std::lock_guard lock(voicesMutex_);
  return std::exchange(voices_, {});
}

std::vector<std::shared_ptr<MixerVoice>> Mixer::voices() const {
  std::lock_guard lock(voicesMutex_);
  return voices_;
}

void Mixer::waitForBlockEnd() {
  // The mixing thread holds blockMutex_ for its whole block: it would wait for itself.
  assert(!onMixingThread());
  std::lock_guard block(blockMutex_);
}

}  // namespace engine
