// One playable channel as the mixer sees it: the frames decoded ahead of the mix,
// the way from its format to the output's, what it has put into the output, and
// its end syncs.
//
// Threads: the file is read only under the voice's feed lock, on the decode-ahead
// thread, or on a thread that moves the position or starts playback (the user's). The
// end syncs run on the decode-ahead thread, when the decoder reaches the end; where
// they move the channel, the frames from there are queued straight after the end's,
// so a loop plays without a gap. mix() runs on the mixing thread only: it takes
// queued frames and never reads the file nor runs a sync, so a slow read shows as
// silence at worst, never as a stall of the mix.
//
// Units: "channel frames" are frames of the channel's own format at its own rate; "output
// frames" are stereo float frames at the output rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "MixerFoldDown.h"
#include "MixerTimeline.h"
#include "PlayBuffer.h"
#include "Resampler.h"
#include "audio/engine/Channel.h"

namespace engine {

// Called with the sync's handle when the channel reaches its end.
using EndSyncFunction = std::function<void(std::uint32_t sync)>;

struct EndSync {
  std::uint32_t sync = 0;  // its handle
  EndSyncFunction run;
};

class MixerVoice {
 public:
  static constexpr int kMaxMixOutputFrames = 1024;          // per mix() call, at most
  static constexpr std::size_t kChunkChannelFrames = 4096;  // decoded at a time

  // outputRate in Hz.
  MixerVoice(std::shared_ptr<Channel> channel, int outputRate);

  Channel& channel() const { return *channel_; }

  std::atomic<bool> playing{false};   // in the mix; cleared by stop and at the end
  std::atomic<bool> released{false};  // the channel is being freed

  void addEndSync(const EndSync& sync);

  // The decode-ahead thread: decodes one chunk ahead if there is room for it; at the
  // file's end, runs the end syncs and goes on where they moved the channel, or queues
  // the end. True if there may be more to do at once.
  bool decodeAhead();
  // A user's thread, before playback starts: queues half a buffer if nothing is queued.
  // Never runs the end syncs (the decode-ahead thread does, at its next round).
  void primeIfEmpty();
  // A user's thread: moves the channel to frame and queues the first frames from
  // there, replacing what was queued in one step. False (nothing changed) if the
  // channel cannot go there.
  bool moveTo(std::int64_t frame);
  // From one of this voice's end syncs (on the decode-ahead thread): playback goes on
  // at frame after the end's frames. False if frame lies beyond the end.
  bool continueAfterEndAt(std::int64_t frame);
  // Before playback starts again (a user's thread): an end taken before is past, so
  // reaching it again runs the end syncs again.
  void rearmEnd() { buffer_.forgetTakenEnd(); }
  // From one of this voice's end syncs: playback stops at this end, once the end's
  // frames have been heard, whatever the syncs move.
  void stopAtThisEnd();
  // True on the thread that is running this voice's end syncs, while it runs them.
  bool runningEndSyncsHere() const;
  // The channel frame the mixer takes next.
  std::int64_t pendingPosition() const;

  // Adds frames output frames (at most kMaxMixOutputFrames) to out; outputStart is the
  // output frame number of out[0]. At the queued end the voice stops playing.
  void mix(float* out, int frames, std::int64_t outputStart);

  MixerTimeline& timeline() { return timeline_; }

 private:
  bool decodeChunkLocked();  // feedMutex_ held
  // The decoder is at the end: runs the end syncs and goes on where they moved the
  // channel, else queues the end. feedMutex_ held. True if playback goes on.
  bool continueAfterEndLocked();
  void runEndSyncs();
  // The two halves of mix(): channel frames at the output rate go straight through (folded
  // down to stereo), others through the resampler. Each writes frames output frames at most
  // to mixedOutputFrames_ and returns how many it wrote.
  int mixDirect(int frames, std::int64_t outputStart);
  int mixResampled(int frames, std::int64_t outputStart);
  // The channel frame heard at the first of the outputFrames frames the resampler has just
  // written: the end of what was fed, less what it holds, less what those frames span.
  double channelFrameAtStartOf(int outputFrames) const;
  // Notes in the timeline that channel frame channelStart is heard at output frame
  // outputStart, with the level of the frames output frames in stereo.
  void record(const float* stereo, int frames, std::int64_t outputStart, double channelStart);

  const std::shared_ptr<Channel> channel_;
  PlayBuffer buffer_;
  MixerTimeline timeline_;

  std::mutex syncMutex_;  // guards syncs_
  std::shared_ptr<const std::vector<EndSync>> syncs_;

  std::mutex feedMutex_;  // serialises decoding into buffer_ and moving the channel
  // One chunk as it comes from the file: kChunkChannelFrames channel frames, interleaved.
  std::vector<float> decodedChannelFrames_;
  // Where an end sync moved the channel; written by the syncs, under feedMutex_ (held by
  // the decode-ahead thread while they run).
  std::optional<std::int64_t> continueAtChannelFrame_;
  bool stopAtThisEnd_ = false;

  // The mixing thread's own state.
  MixerFoldDown foldDown_;
  Resampler resampler_;
  // The channel frame just after the last one fed to the resampler.
  double fedEndChannelFrame_ = 0.0;
  // One step's channel frames as taken from buffer_, interleaved in the channel's layout.
  std::vector<float> takenChannelFrames_;
  // The same folded down to stereo, before the resampler (resampled half only).
  std::vector<float> foldedChannelFrames_;
  // This voice's share of a mix() call: kMaxMixOutputFrames output frames.
  std::vector<float> mixedOutputFrames_;
};

}  // namespace engine
