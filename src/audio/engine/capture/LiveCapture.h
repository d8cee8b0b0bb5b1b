// A live source measured as it sounds: a capture device delivers into a lock-free queue
// (CaptureInbox) from the sound server's thread, and a measuring thread of the capture's own
// takes the frames out and passes them to every tap (the loudness measurements), so the
// device's callback never waits for a meter and a query never waits for the device. Audio the
// queue could not take is counted (counts().overrunFrames), never silently skipped. A device
// that stops delivering (removed, the server gone) is counted as lost and opened again with
// a longer wait after each failed try, as the output device is (RecoveringOutput); the audio
// of the time it was away is not measured.
//
// Threads: the sound server's thread owns the stream's callbacks (CaptureInbox's writer
// side); the measuring thread owns the stream (opens, reopens and ends it), pops the queue
// and calls the taps, one block at a time under tapsMutex_; attachTap, detachTap, setPaused,
// holdForTest and counts are for any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CaptureStream.h"
#include "audio/engine/SampleTap.h"

namespace engine {

struct CaptureTiming {
  // How long the queue holds, seconds of audio: what the measuring thread may fall behind by.
  double queueSeconds = 2.0;
  std::chrono::milliseconds pollInterval{5};  // the measuring thread's wait for more frames
  std::chrono::milliseconds firstRetry{250};
  std::chrono::milliseconds longestRetry{2000};
};

struct CaptureCounts {
  std::uint64_t captured = 0;       // frames the device delivered
  std::uint64_t measured = 0;       // frames passed to the taps
  std::uint64_t overrunFrames = 0;  // frames lost because the queue was full, or a server gap
  std::uint32_t overruns = 0;       // times frames were lost
  std::uint32_t losses = 0;         // times the device was found lost
  std::uint32_t reopened = 0;       // times it was opened again
  bool connected = false;           // the device delivers now
};

class LiveCapture {
 public:
  // Opens device through open and starts measuring; null when it does not open. Throws
  // std::bad_alloc, or std::system_error when no thread can be started.
  static std::unique_ptr<LiveCapture> start(const CaptureDeviceInfo& device, CaptureOpener open,
                                            CaptureTiming timing = {});
  // Ends the stream and the measuring thread; the taps have seen every frame measured.
  ~LiveCapture();
  LiveCapture(const LiveCapture&) = delete;
  LiveCapture& operator=(const LiveCapture&) = delete;

  const CaptureDeviceInfo& device() const { return device_; }
  // Rate, channels and speakers of the frames the taps see.
  const AudioFormat& format() const { return format_; }

  void attachTap(std::shared_ptr<SampleTap> tap);
  // Returns once tap is no longer called.
  void detachTap(const SampleTap* tap);

  // While paused, the frames captured are taken from the queue and measured by no tap.
  void setPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  bool paused() const { return paused_.load(std::memory_order_relaxed); }

  // A test seam: while held, the measuring thread takes nothing from the queue, as a thread
  // the system does not schedule would not, so the queue fills and overruns show.
  void holdForTest(bool held);

  CaptureCounts counts() const;

 private:
  LiveCapture(const CaptureDeviceInfo& device, CaptureOpener open, CaptureTiming timing);
  void measure();
  // Passes the queued frames to the taps; false when there were none.
  bool drainQueue();
  // Ends a lost stream and tries to open it again when its wait is over.
  void recover(std::chrono::steady_clock::time_point now);

  const CaptureDeviceInfo device_;
  const AudioFormat format_;
  const CaptureOpener open_;
  const CaptureTiming timing_;
  CaptureInbox inbox_;
  std::vector<float> block_;  // the measuring thread's copy out of the queue

  std::unique_ptr<CaptureStream> stream_;  // the measuring thread's, after start
  std::chrono::steady_clock::time_point nextTry_{};
  std::chrono::milliseconds retryWait_{0};

  mutable std::mutex tapsMutex_;  // guards taps_; held while the taps measure a block
  std::vector<std::shared_ptr<SampleTap>> taps_;

  std::atomic<bool> paused_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> ending_{false};
  std::atomic<std::uint64_t> measured_{0};
  std::atomic<std::uint32_t> losses_{0};
  std::atomic<std::uint32_t> reopened_{0};
  std::atomic<bool> connected_{false};
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace engine
