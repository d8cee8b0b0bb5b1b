#include "WatchLoop.h"

#include <poll.h>

#include <algorithm>
#include <optional>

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

// One run of the loop: the watch, the files on their way and the rescans' timing.
class Session {
 public:
  Session(const WatchSettings& settings, const WatchMeasure& measure, const WatchResult& onResult,
          const WatchNotice& notice, std::size_t& handedOver, std::size_t& passedOver)
      : settings_(settings),
        measure_(measure),
        onResult_(onResult),
        notice_(notice),
        handedOver_(handedOver),
        passedOver_(passedOver),
        watch_(settings.folder, settings.maxWatches),
        settling_(settings.settle) {}

  WatchEnd run(const std::function<bool()>& shouldStop) {
    // The folder's present state is the start: watched first, then looked through, so a
    // file written between the two is seen by its events.
    for (const std::string& path : filesUnder(settings_.folder).files) {
      settling_.noteExisting(path);
    }
    nextRescan_ = Clock::now() + rescanInterval_;
    tellProblems();
    tell("the files there now are not measured, new and changed ones are (Ctrl-C ends)");
    while (!shouldStop()) {
      waitForEvents();
      if (!takeEvents()) return WatchEnd::FolderGone;
      if (const auto end = measureReady(shouldStop)) return *end;
    }
    return WatchEnd::Stopped;
  }

 private:
  void tell(const std::string& words) { notice_("watching " + settings_.folder + ": " + words); }

  void tellProblems() {
    for (const std::string& problem : watch_.takeProblems()) tell(problem);
    if (!watch_.complete() && !rescanSaid_) {
      tell("rescanning the folder every " + seconds(rescanInterval_) + " or more instead");
    }
    rescanSaid_ = !watch_.complete();
  }

  // Until an event comes, a file may have settled, a rescan is due, or it is time to look at
  // the stop request. A signal ends the wait early (poll is never restarted).
  void waitForEvents() {
    Clock::time_point wakeUp = Clock::now() + kStopPoll;
    if (const auto check = settling_.nextCheck()) wakeUp = std::min(wakeUp, *check);
    if (!watch_.complete()) wakeUp = std::min(wakeUp, nextRescan_);
    const auto timeout =
        std::chrono::ceil<milliseconds>(std::max(Clock::duration::zero(), wakeUp - Clock::now()));
    pollfd events{watch_.descriptor(), POLLIN, 0};
    ::poll(&events, watch_.descriptor() >= 0 ? 1 : 0, static_cast<int>(timeout.count()));
  }

  // The events that came, handed to the settling rules, and the rescan they or the clock
  // call for. False when the watched folder itself went away.
  bool takeEvents() {
    bool lost = false;
    for (const FolderEvent& event : watch_.readEvents()) {
      const Clock::time_point now = Clock::now();
      switch (event.kind) {
        case FolderEvent::Kind::Written: settling_.noteWritten(event.path, now); break;
        case FolderEvent::Kind::Closed:
        case FolderEvent::Kind::MovedIn: settling_.noteClosed(event.path, now); break;
        case FolderEvent::Kind::Touched: settling_.noteTouched(event.path, now); break;
        case FolderEvent::Kind::Gone: settling_.noteGone(event.path); break;
        case FolderEvent::Kind::FolderAppeared:
          for (const std::string& path : filesUnder(event.path).files) {
            settling_.noteScanned(path, now);
          }
          break;
        case FolderEvent::Kind::Overflow: lost = true; break;
        case FolderEvent::Kind::RootGone: tell("the folder was removed or renamed"); return false;
      }
    }
    if (lost) {
      settling_.noteEventsLost();
      tell(
          "the kernel's queue of events overflowed (fs.inotify.max_queued_events): rescanning "
          "the folder");
    }
    if (lost || (!watch_.complete() && Clock::now() >= nextRescan_)) rescan();
    tellProblems();
    return true;
  }

  void rescan() {
    const Clock::time_point start = Clock::now();
    watch_.rewatch();
    for (const std::string& path : filesUnder(settings_.folder).files) {
      settling_.noteScanned(path, Clock::now());
    }
    rescanInterval_ =
        std::max<Clock::duration>(kMinRescanInterval, kRescanSpacing * (Clock::now() - start));
    nextRescan_ = Clock::now() + rescanInterval_;
  }

  // Measures the files settled by now, in turn; an end when the output failed.
  std::optional<WatchEnd> measureReady(const std::function<bool()>& shouldStop) {
    for (const SettlingFiles::Ready& ready : settling_.takeReady(Clock::now())) {
      if (shouldStop()) break;
      const FileMeasurement result = measure_(
          ready.path, [&shouldStop](std::uint64_t, std::uint64_t) { return !shouldStop(); });
      if (result.interrupted) break;
      // Written to while it was read, or replaced or removed since it settled: the result is
      // of no version there is now. A file still there waits to settle again.
      const auto now = versionOf(ready.path);
      if (result.errorCode == BASS_ERROR_FILECHANGED || now != ready.version) {
        if (now) settling_.again(ready.path, Clock::now());
        continue;
      }
      settling_.handled(ready.path, ready.version);
      if (plainlyNotAudio(ready.path, result, signature_)) {
        ++passedOver_;
        continue;
      }
      ++handedOver_;
      if (!onResult_(ready.path, result)) return WatchEnd::OutputFailed;
    }
    return std::nullopt;
  }

  const WatchSettings& settings_;
  const WatchMeasure& measure_;
  const WatchResult& onResult_;
  const WatchNotice& notice_;
  std::size_t& handedOver_;
  std::size_t& passedOver_;
  FolderWatch watch_;
  SettlingFiles settling_;
  AudioSignature signature_;
  Clock::duration rescanInterval_ = kMinRescanInterval;
  Clock::time_point nextRescan_;
  bool rescanSaid_ = false;
};

}  // namespace

WatchEnd WatchLoop::run(const std::function<bool()>& shouldStop) {
  return Session(settings_, measure_, onResult_, notice_, handedOver_, passedOver_).run(shouldStop);
}

}  // namespace analyse
