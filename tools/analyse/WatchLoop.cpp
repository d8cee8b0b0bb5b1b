#include "WatchLoop.h"

#include <poll.h>

#include <algorithm>

#include "AudioLooks.h"
#include "FileVersion.h"
#include "FolderTally.h"
#include "FolderWalk.h"
#include "FolderWatch.h"
#include "SettlingFiles.h"
#include "audio/BASS.h"

namespace analyse {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest wait between two looks at the stop request.
constexpr milliseconds kStopPoll{100};
// Rescans, while some folders are not watched, come at least this far apart, and at least
// ten times as far apart as the last rescan took, so a large tree does not keep the disk busy.
constexpr milliseconds kMinRescanInterval{1000};
constexpr int kRescanSpacing = 10;

std::string seconds(Clock::duration duration) {
  const auto tenths = std::chrono::duration_cast<milliseconds>(duration).count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

WatchEnd WatchLoop::run(const std::function<bool()>& shouldStop) {
  FolderWatch watch(settings_.folder, settings_.maxWatches);
  SettlingFiles settling(settings_.settle);
  AudioSignature signature;
  // The folder's present state is the start: watched first, then looked through, so a file
  // written between the two is seen by its events.
  for (const std::string& path : filesUnder(settings_.folder).files) settling.noteExisting(path);

  Clock::duration rescanInterval = kMinRescanInterval;
  Clock::time_point nextRescan = Clock::now() + rescanInterval;
  bool rescanSaid = false;
  const auto tellProblems = [&] {
    for (const std::string& problem : watch.takeProblems()) {
      notice_("watching " + settings_.folder + ": " + problem);
    }
    if (!watch.complete() && !rescanSaid) {
      notice_("watching " + settings_.folder + ": the folders not watched are rescanned every " +
              seconds(rescanInterval) + " or more");
      rescanSaid = true;
    }
    if (watch.complete()) rescanSaid = false;
  };
  const auto rescan = [&] {
    const Clock::time_point start = Clock::now();
    watch.rewatch();
    for (const std::string& path : filesUnder(settings_.folder).files) {
      settling.noteScanned(path, Clock::now());
    }
    rescanInterval =
        std::max<Clock::duration>(kMinRescanInterval, kRescanSpacing * (Clock::now() - start));
    nextRescan = Clock::now() + rescanInterval;
  };
  tellProblems();
  notice_("watching " + settings_.folder +
          ": the files there now are not measured, new and changed ones are (Ctrl-C ends)");

  while (!shouldStop()) {
    Clock::time_point wakeUp = Clock::now() + kStopPoll;
    if (const auto check = settling.nextCheck()) wakeUp = std::min(wakeUp, *check);
    if (!watch.complete()) wakeUp = std::min(wakeUp, nextRescan);
    const auto timeout =
        std::chrono::ceil<milliseconds>(std::max(Clock::duration::zero(), wakeUp - Clock::now()));
    pollfd events{watch.descriptor(), POLLIN, 0};
    // A signal ends the wait early (poll is never restarted): the stop request is seen at once.
    ::poll(&events, watch.descriptor() >= 0 ? 1 : 0, static_cast<int>(timeout.count()));

    bool overflowed = false;
    for (const FolderEvent& event : watch.readEvents()) {
      const Clock::time_point now = Clock::now();
      switch (event.kind) {
        case FolderEvent::Kind::Written: settling.noteWritten(event.path, now); break;
        case FolderEvent::Kind::Closed:
        case FolderEvent::Kind::MovedIn: settling.noteClosed(event.path, now); break;
        case FolderEvent::Kind::Touched: settling.noteTouched(event.path, now); break;
        case FolderEvent::Kind::Gone: settling.noteGone(event.path); break;
        case FolderEvent::Kind::FolderAppeared:
          for (const std::string& path : filesUnder(event.path).files) {
            settling.noteScanned(path, now);
          }
          break;
        case FolderEvent::Kind::Overflow: overflowed = true; break;
        case FolderEvent::Kind::RootGone:
          notice_("watching " + settings_.folder + ": the folder was removed or renamed");
          return WatchEnd::FolderGone;
      }
    }
    if (overflowed) {
      settling.noteEventsLost();
      notice_("watching " + settings_.folder +
              ": the kernel's queue of events overflowed (fs.inotify.max_queued_events): "
              "rescanning the folder");
    }
    if (overflowed || (!watch.complete() && Clock::now() >= nextRescan)) rescan();
    tellProblems();

    for (const SettlingFiles::Ready& ready : settling.takeReady(Clock::now())) {
      if (shouldStop()) break;
      const FileMeasurement result = measure_(
          ready.path, [&shouldStop](std::uint64_t, std::uint64_t) { return !shouldStop(); });
      if (result.interrupted) break;
      // Written to while it was read, or replaced or removed since it settled: the result is
      // of no version there is now. A file still there waits to settle again.
      const auto now = versionOf(ready.path);
      if (result.errorCode == BASS_ERROR_FILECHANGED || now != ready.version) {
        if (now) settling.again(ready.path, Clock::now());
        continue;
      }
      settling.handled(ready.path, ready.version);
      if (plainlyNotAudio(ready.path, result, signature)) {
        ++passedOver_;
        continue;
      }
      ++handedOver_;
      if (!onResult_(ready.path, result)) return WatchEnd::OutputFailed;
    }
  }
  return WatchEnd::Stopped;
}

}  // namespace analyse
