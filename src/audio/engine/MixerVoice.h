// One playable channel as the mixer sees it: the frames decoded ahead of the mix,
// the way from its format to the output's, what it has put into the output, and
// its end syncs.
//
// Threads: decoding into the buffer happens under the voice's feed lock, on the
// feeder thread, on a thread that moves the position or starts playback, or (only
// when the buffer has run dry) on the mixing thread. mix() runs on the mixing
// thread only and takes no lock while the end syncs run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Channel.h"
#include "MixerFoldDown.h"
#include "MixerTimeline.h"
#include "PlayBuffer.h"
#include "Resampler.h"

namespace engine {

// Called with the sync's handle when the channel reaches its end.
using EndSyncFunction = std::function<void(std::uint32_t sync)>;

struct EndSync {
  std::uint32_t sync = 0;  // its handle
  EndSyncFunction run;
};

class MixerVoice {
 public:
  static constexpr int kMaxMixFrames = 1024;         // output frames per mix() call, at most
  static constexpr std::size_t kChunkFrames = 4096;  // channel frames decoded at a time

  // outputRate in Hz.
  MixerVoice(std::shared_ptr<Channel> channel, int outputRate);

  Channel& channel() const { return *channel_; }

  std::atomic<bool> playing{false};   // in the mix; cleared by stop and at the end
  std::atomic<bool> released{false};  // the channel is being freed

  void addEndSync(const EndSync& sync);

  // Decodes one chunk ahead if there is room for it. True if it decoded frames.
  bool decodeAhead();
  // Makes sure something is queued before playback starts.
  void primeIfEmpty();
  // Moves the channel to frame and queues the first frames from there, replacing
  // what was queued in one step. False (nothing changed) if the channel cannot go there.
  // byUser: the move comes from outside the mixing thread (not from an end sync).
  bool moveTo(std::int64_t frame, bool byUser);
  // Before playback starts (the mixing thread does not touch a voice that is not
  // playing): the next end calls the syncs again.
  void rearmEndSyncs() { endRightAfterSync_ = false; }
  // The channel frame the mixer takes next.
  std::int64_t pendingPosition() const;

  // Adds frames stereo output frames (at most kMaxMixFrames) to out; outputStart is
  // the output frame number of out[0]. Runs the end syncs when the end is reached.
  void mix(float* out, int frames, std::int64_t outputStart);

  MixerTimeline& timeline() { return timeline_; }

 private:
  bool decodeChunkLocked();  // feedMutex_ held
  void refillWhenDry();
  // False when the channel is to stop at its end.
  bool runEndSyncs(bool endQueuedByUser);
  void record(const float* stereo, int frames, std::int64_t outputStart, double sourceStart);

  const std::shared_ptr<Channel> channel_;
  PlayBuffer buffer_;
  MixerTimeline timeline_;

  std::mutex syncMutex_;  // guards syncs_
  std::shared_ptr<const std::vector<EndSync>> syncs_;

  std::mutex feedMutex_;  // serialises decoding into buffer_ and moving the channel
  std::vector<float> decodeScratch_;

  // The mixing thread's own state.
  MixerFoldDown foldDown_;
  Resampler resampler_;
  double fedEnd_ = 0.0;
  bool endRightAfterSync_ = false;  // the syncs ran and no frame has come since
  std::vector<float> sourceScratch_;
  std::vector<float> stereoScratch_;
  std::vector<float> voiceOut_;
};

}  // namespace engine
