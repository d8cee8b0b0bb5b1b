// The mixer: sums every playing voice into the output's blocks on the mixing
// thread, and keeps the output clock that turns "now" into the output frame being
// heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MixerVoice.h"

namespace engine {

class Mixer {
 public:
  explicit Mixer(int outputRate);  // Hz

  // The output's render function: frames stereo float frames into out.
  void render(float* out, int frames);
  // True on the mixing thread while it renders. No user code runs there: the end syncs
  // run on the decode-ahead thread.
  static bool onMixingThread();

  // Frames the output holds between the mix and the ear.
  void setBufferedFrames(int frames);
  // The output frame being heard now.
  std::int64_t heardFrame() const;

  // The voice of channel, made if there is none yet.
  std::shared_ptr<MixerVoice> voiceFor(const std::shared_ptr<Channel>& channel);
  std::shared_ptr<MixerVoice> find(const Channel& channel) const;
  std::shared_ptr<MixerVoice> remove(const Channel& channel);
  std::vector<std::shared_ptr<MixerVoice>> removeAll();
  std::vector<std::shared_ptr<MixerVoice>> voices() const;

  // Returns once the mixing thread is outside a block, so a removed voice is no
  // longer touched. Must not be called on the mixing thread.
  void waitForBlockEnd();

 private:
  const int outputRateHz_;

  mutable std::mutex voicesMutex_;  // guards voices_
  std::vector<std::shared_ptr<MixerVoice>> voices_;

  std::mutex blockMutex_;                            // held by the mixing thread for a whole block
  std::vector<std::shared_ptr<MixerVoice>> mixing_;  // this block's voices

  mutable std::mutex clockMutex_;                    // guards the clock below
  std::int64_t renderedFrames_ = 0;                  // output frames rendered so far
  std::int64_t blockStartFrame_ = 0;                 // output frame the last block started at
  int blockFrames_ = 0;                              // output frames in the last block
  std::chrono::steady_clock::time_point blockTime_;  // when the last block started
  int bufferedFrames_ = 0;                           // output frames between the mix and the ear
};

}  // namespace engine
