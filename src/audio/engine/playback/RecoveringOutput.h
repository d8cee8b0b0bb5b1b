// An output that outlives its sound device. While the device plays, a watcher checks
// that it is still there; once it is lost (the sound server restarted, the card was
// unplugged, writes failed), a silent clock takes over at the same pace, so playback
// positions go on as if heard, and the default device is opened again, with a longer
// wait after each failed try, until it is back. The sound then resumes where playback
// has got to.
//
// Threads: render runs on one output at a time (the device's thread or the silent
// clock's), never two at once. The watcher thread owns the device and the clock and
// calls reopen and bufferedFramesChanged.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Output.h"

namespace engine {

struct RecoveryTiming {
  int rate = 48000;             // Hz, for the silent clock
  int silentBlockFrames = 480;  // per render call of the silent clock
  std::chrono::milliseconds watchInterval{100};
  std::chrono::milliseconds firstRetry{250};
  std::chrono::milliseconds longestRetry{2000};
};

// Opens the default device (not started) for render; null when none opens.
using DeviceOpener = std::function<std::unique_ptr<Device>(const RenderFunction& render)>;

// What the watcher has done so far, for tests and logs.
struct RecoveryCounts {
  int losses = 0;       // devices found lost
  int reopenTries = 0;  // attempts to open the device again
  int reopened = 0;     // attempts that succeeded
};

class RecoveringOutput : public Output {
 public:
  virtual RecoveryCounts counts() const = 0;
};

// device: opened for render by the caller, not yet started. bufferedFramesChanged is
// called with the frames the current output holds whenever the output changes.
std::unique_ptr<RecoveringOutput> startRecoveringOutput(
    std::unique_ptr<Device> device, DeviceOpener reopen, RenderFunction render,
    std::function<void(int frames)> bufferedFramesChanged, RecoveryTiming timing = {});

}  // namespace engine
