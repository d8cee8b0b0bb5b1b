/*
 * Runs one capture from open to shutdown. The opened stream fills the inbox from its own thread,
 * and a second thread empties it in blocks and hands each block to the attached taps. The stream
 * is opened before that thread starts and from then on is touched by it alone, so it needs no
 * lock. Taps are shared under a mutex, while flags and counters are atomics. When the queue is
 * empty, the same thread looks for a lost stream and reopens it.
 */
#include "LiveCapture.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine {

namespace {

// Frames taken out of the queue and measured at a time: 10 ms at 48000 Hz, so a value
// trails what was captured by no more than that.
constexpr std::size_t kBlockFrames = 480;

AudioFormat formatOf(const CaptureDeviceInfo& device) {
  AudioFormat format;
  format.sampleRate = device.sampleRate;
  format.channels = device.channels;
  format.speakers = device.speakers;
  // A speaker list that does not match the channel count is replaced whole: 6 channels with 2
  // speakers listed become L R C LFE Ls Rs.
  if (static_cast<int>(format.speakers.size()) != format.channels) {
    format.speakers = usualSpeakerOrder(format.channels);
  }
  return format;
}

std::size_t queueFrames(const CaptureDeviceInfo& device, const CaptureTiming& timing) {
  // Rounded up to whole frames: 48000 Hz for 2.0 s gives 96000.
  return static_cast<std::size_t>(std::ceil(device.sampleRate * timing.queueSeconds));
}

}  // namespace

std::unique_ptr<LiveCapture> LiveCapture::start(const CaptureDeviceInfo& device, CaptureOpener open,
                                                CaptureTiming timing) {
  assert(device.channels > 0 && device.channels <= kMaxCaptureChannels && device.sampleRate > 0);
  std::unique_ptr<LiveCapture> capture(new LiveCapture(device, std::move(open), timing));
  if (capture->stream_ == nullptr) return nullptr;
  // The raw pointer stays valid because the object lives on the heap, cannot be copied, and joins
  // this thread in its destructor.
  capture->thread_ = std::thread([raw = capture.get()] { raw->measure(); });
  return capture;
}

LiveCapture::LiveCapture(const CaptureDeviceInfo& device, CaptureOpener open, CaptureTiming timing)
    : device_(device),
      format_(formatOf(device)),
      open_(std::move(open)),
      timing_(timing),
      inbox_(queueFrames(device, timing), device.channels),
      block_(kBlockFrames * static_cast<std::size_t>(device.channels)) {
  stream_ = open_(device_, inbox_);
  connected_.store(stream_ != nullptr, std::memory_order_relaxed);
}

LiveCapture::~LiveCapture() {
  ending_.store(true, std::memory_order_release);
  // Not joinable when the open failed and no thread was started.
  if (thread_.joinable()) thread_.join();
}

void LiveCapture::attachTap(std::shared_ptr<SampleTap> tap) {
  std::lock_guard lock(tapsMutex_);
  taps_.push_back(std::move(tap));
}

void LiveCapture::detachTap(const SampleTap* tap) {
  std::shared_ptr<SampleTap> detached;  // released after the lock: its end may take a while
  std::lock_guard lock(tapsMutex_);
  const auto it = std::find_if(taps_.begin(), taps_.end(),
                               [tap](const auto& attached) { return attached.get() == tap; });
  if (it == taps_.end()) return;
  detached = std::move(*it);
  taps_.erase(it);
}

void LiveCapture::holdForTest(bool held) { held_.store(held, std::memory_order_release); }

// Each counter is read on its own, so the set is no exact snapshot: measured can briefly run ahead
// of captured, which is raised only after the push.
CaptureCounts LiveCapture::counts() const {
  CaptureCounts counts;
  counts.captured = inbox_.captured.load(std::memory_order_relaxed);
  counts.measured = measured_.load(std::memory_order_relaxed);
  counts.overrunFrames = inbox_.overrunFrames.load(std::memory_order_relaxed);
  counts.overruns = inbox_.overruns.load(std::memory_order_relaxed);
  counts.losses = losses_.load(std::memory_order_relaxed);
  counts.reopened = reopened_.load(std::memory_order_relaxed);
  counts.connected = connected_.load(std::memory_order_relaxed);
  return counts;
}

void LiveCapture::measure() {
  while (!ending_.load(std::memory_order_acquire)) {
    // Loops without sleeping while frames remain, so a backlog clears quickly and a loss is
    // noticed only once the queue is empty or held.
    if (!held_.load(std::memory_order_acquire) && drainQueue()) continue;
    recover(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(timing_.pollInterval);
  }
  // What the device delivered before the end is measured too.
  stream_.reset();
  if (!held_.load(std::memory_order_acquire)) {
    while (drainQueue()) {
    }
  }
}

bool LiveCapture::drainQueue() {
  const std::size_t frames = inbox_.queue.pop(block_.data(), kBlockFrames);
  if (frames == 0) return false;
  // Paused frames are still popped, so the queue does not overflow and no old audio is measured on
  // resuming.
  if (!paused_.load(std::memory_order_relaxed)) {
    std::lock_guard lock(tapsMutex_);
    for (const auto& tap : taps_) tap->process(block_.data(), frames);
    measured_.fetch_add(frames, std::memory_order_relaxed);
  }
  return true;
}

void LiveCapture::recover(std::chrono::steady_clock::time_point now) {
  if (stream_ != nullptr && !stream_->lost()) return;
  if (stream_ != nullptr) {
    // Lost: whatever it delivered before is still queued and measured; it delivers no more.
    stream_.reset();
    connected_.store(false, std::memory_order_relaxed);
    losses_.fetch_add(1, std::memory_order_relaxed);
    retryWait_ = timing_.firstRetry;
    nextTry_ = now + retryWait_;
    return;
  }
  if (now < nextTry_) return;
  stream_ = open_(device_, inbox_);
  if (stream_ != nullptr) {
    connected_.store(true, std::memory_order_relaxed);
    reopened_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // With the default timing the waits run 250, 500, 1000, then 2000 ms, and stay there until an
  // open succeeds.
  retryWait_ = std::min(retryWait_ * 2, timing_.longestRetry);
  nextTry_ = now + retryWait_;
}

}  // namespace engine
