// What the live meter captures from: a device of the sound server delivering float frames
// into a SampleQueue, and the list of such devices. The sound server's own code lives in
// PulseCapture.cpp; tests put their own stream in its place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SampleQueue.h"
#include "audio/engine/decode/Decoder.h"

namespace engine {

// The channel counts the live meter takes, as BS.1770's weighting knows them.
constexpr int kMaxCaptureChannels = 8;

struct CaptureDeviceInfo {
  std::string name;         // the sound server's name of the device, UTF-8; opens it
  std::string description;  // the server's words for people ("Monitor of Built-in Audio")
  int channels = 0;
  int sampleRate = 0;             // Hz
  std::vector<Speaker> speakers;  // one per channel, as the server's channel map places them
  std::string channelMap;         // that map in the server's own words, to open it with
  bool monitor = false;           // the monitor of an output: what the computer plays
  bool defaultInput = false;      // the server's default input
};

// Where a capture callback puts its frames, and what it could not put anywhere. Written by
// the callback's thread alone; read by any.
struct CaptureInbox {
  explicit CaptureInbox(std::size_t capacityFrames, int channels)
      : queue(capacityFrames, channels) {}
  // Copies frames into the queue; counts what does not fit as an overrun. Never waits.
  void deliver(const float* frames, std::size_t frameCount) {
    const std::size_t taken = queue.push(frames, frameCount);
    captured.fetch_add(frameCount, std::memory_order_relaxed);
    if (taken < frameCount) lose(frameCount - taken);
  }
  // Counts frames the device had but that never reached the queue (the server's gap).
  void lose(std::size_t frameCount) {
    overrunFrames.fetch_add(frameCount, std::memory_order_relaxed);
    overruns.fetch_add(1, std::memory_order_relaxed);
  }

  SampleQueue queue;
  std::atomic<std::uint64_t> captured{0};       // frames the device delivered
  std::atomic<std::uint64_t> overrunFrames{0};  // frames lost: the queue was full
  std::atomic<std::uint32_t> overruns{0};       // times frames were lost
};

// A device delivering into an inbox from a thread of the sound server's library, from
// construction until destruction (which stops the callbacks before it returns).
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // True once the device has stopped delivering for good: removed, or the server gone.
  virtual bool lost() const = 0;
};

// Opens device (as listed) at its listed rate and channel count, delivering into inbox; null
// when it does not open. inbox outlives the stream.
using CaptureOpener = std::function<std::unique_ptr<CaptureStream>(const CaptureDeviceInfo& device,
                                                                   CaptureInbox& inbox)>;

}  // namespace engine
