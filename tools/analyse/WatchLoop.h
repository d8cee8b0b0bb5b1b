// The watched folder's one loop: the folder's events (FolderWatch) bring files up, the
// settling rules (SettlingFiles) say when each is complete, and each complete version is
// measured once and handed to the caller. A file written to while it is measured (the engine
// reports BASS_ERROR_FILECHANGED), or replaced or removed by then, is not handed over: it
// waits to settle again and is measured then, or, removed, not at all. Files a folder walk
// passes over (hidden, plainly not audio) are passed over here too, and counted.
//
// The files that are in the folder when the loop begins are not measured: the folder's
// present state is the start, and only what appears or changes after it counts (a file
// being written at the start is measured once it is complete).
//
// Everything runs on the thread that calls run(), measurements included (a long file is read
// in parts on threads of the measurement's own); the kernel holds the events that come in
// meanwhile, and a queue that overflows then is answered by a rescan.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "MeasureFile.h"

namespace analyse {

struct WatchSettings {
  std::string folder;
  // How long a file's size and time must stay the same before it is measured. 0.5 s by
  // default: a writer that closes and reopens the file to append (a slow copy in pieces)
  // reopens it well within that; one that holds it open through any pause is seen by the
  // kernel's lease check (WriterCheck.h).
  std::chrono::milliseconds settle{500};
  // The folders at most watched through inotify, beside the kernel's limit; tests give a
  // small one to see the rescans that take over.
  std::size_t maxWatches = std::numeric_limits<std::size_t>::max();
};

// Measures path; the progress function returns false once the loop is asked to stop.
using WatchMeasure =
    std::function<FileMeasurement(const std::string& path, const ProgressFunction& progress)>;
// One complete version's result; returns false when it could not be written (the loop ends).
using WatchResult = std::function<bool(const std::string& path, const FileMeasurement& result)>;
// A line for standard error: what the watch cannot see, and how it makes up for it.
using WatchNotice = std::function<void(const std::string& line)>;

enum class WatchEnd {
  Stopped,       // shouldStop said so
  OutputFailed,  // the result function returned false
  FolderGone,    // the watched folder was removed or renamed
};

class WatchLoop {
 public:
  WatchLoop(WatchSettings settings, WatchMeasure measure, WatchResult onResult, WatchNotice notice)
      : settings_(std::move(settings)),
        measure_(std::move(measure)),
        onResult_(std::move(onResult)),
        notice_(std::move(notice)) {}

  // Watches until shouldStop returns true (asked at least every 100 ms, and by a
  // measurement as it reads, which then stops where it is and hands nothing over).
  WatchEnd run(const std::function<bool()>& shouldStop);

  // Files measured and handed over, and files passed over as plainly not audio, so far.
  std::size_t handedOver() const { return handedOver_; }
  std::size_t passedOver() const { return passedOver_; }

 private:
  WatchSettings settings_;
  WatchMeasure measure_;
  WatchResult onResult_;
  WatchNotice notice_;
  std::size_t handedOver_ = 0;
  std::size_t passedOver_ = 0;
};

}  // namespace analyse
