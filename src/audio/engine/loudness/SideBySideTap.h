// Runs a tap's work on a thread of its own, so that the thread reading a channel decodes the
// next block while the tap (the loudness meter) works on the last one: a full analysis then
// costs about the larger of decoding and measuring, not their sum.
//
// Blocks pass through a bounded queue of copies, so memory stays flat whatever the file's
// length: the reader waits when kQueuedBlocks are waiting. The inner tap sees exactly the
// frames process() was given, in the same order. The worker thread starts with the first
// block: a measurement read only by BASS_Loudness_Measure, which feeds the meter on its own
// thread (setInline), never starts one.
//
// Threads: process() is called by the channel's reading thread (one at a time, under the
// channel's lock); drain() and setInline() by any thread; the inner tap is called by the
// worker thread, or inline by the reading thread, never both at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/SampleTap.h"

namespace engine {

class SideBySideTap final : public SampleTap {
 public:
  // Blocks waiting for the worker at most; a few reads of 20000 samples each.
  static constexpr std::size_t kQueuedBlocks = 4;

  // channels: samples per frame of what process() is given.
  SideBySideTap(std::shared_ptr<SampleTap> inner, int channels);
  // Lets the worker finish what is queued, then ends it.
  ~SideBySideTap() override;
  SideBySideTap(const SideBySideTap&) = delete;
  SideBySideTap& operator=(const SideBySideTap&) = delete;

  // Copies the frames into the queue (waiting while it is full) and returns.
  void process(const float* frames, std::size_t frameCount) override;

  // Returns once the inner tap has seen every frame given to process() before this call.
  void drain();
  // While inline, process() hands the frames to the inner tap on the calling thread; set
  // after what was queued has been measured.
  void setInline(bool onCallingThread);

 private:
  void work();

  const std::shared_ptr<SampleTap> inner_;
  const std::size_t channels_;

  std::mutex mutex_;  // guards everything below it
  std::condition_variable changed_;
  std::deque<std::vector<float>> queued_;  // blocks waiting, oldest first
  std::vector<std::vector<float>> spare_;  // processed blocks kept for reuse
  bool working_ = false;                   // the worker holds a block
  bool ending_ = false;
  bool inline_ = false;
  std::thread worker_;  // started with the first block queued
};

}  // namespace engine
