// The files of a watched folder on their way to being measured: each file an event or a scan
// brought up waits until it has settled (its version unchanged for the settle time, and no
// process writing it), then is handed out once per version. Files that change while they
// wait start waiting again; files removed or renamed away are dropped; versions already
// handled (measured, failed, passed over, or there when the watch began) are not handed out
// again.
//
// The caller passes the time in, so the rules read and test without a clock. Used from one
// thread (the watch run's main thread).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileVersion.h"
#include "WriterCheck.h"

namespace analyse {

class SettlingFiles {
 public:
  using Clock = std::chrono::steady_clock;
  using WritersFunction = Writers (*)(const std::string& path);

  // settle: how long a file's version must stay the same. writers: asks whether a file is
  // open for writing (writersOf; tests pass their own).
  explicit SettlingFiles(Clock::duration settle, WritersFunction writers = &writersOf);

  // A file that was there when the watch began: its present version counts as handled.
  void noteExisting(const std::string& path);
  // Data was written to path, or it was created: a writer has it open, so it waits for a
  // close (noteClosed) where the kernel cannot say who writes it.
  void noteWritten(const std::string& path, Clock::time_point now);
  // A writer closed path, or it was renamed into place.
  void noteClosed(const std::string& path, Clock::time_point now);
  // path's attributes changed (its time set, say): a writer may still have it open (cp -p
  // sets the time before it closes the copy).
  void noteTouched(const std::string& path, Clock::time_point now);
  // path was found by a scan: it waits if its version is not handled yet.
  void noteScanned(const std::string& path, Clock::time_point now);
  // path, or a folder and everything below it, was removed or renamed away.
  void noteGone(const std::string& path);
  // Events were lost (the kernel's queue overflowed): a close may have been among them, so
  // no file waits for one any more; a rescan follows.
  void noteEventsLost();

  struct Ready {
    std::string path;
    FileVersion version;
  };
  // The files settled by now, each once, in the order they began to wait. A file whose
  // version changed since it was last seen waits again from now.
  std::vector<Ready> takeReady(Clock::time_point now);
  // When takeReady may next find a file settled; nullopt when none waits.
  std::optional<Clock::time_point> nextCheck() const;
  bool waiting() const { return !waiting_.empty(); }

  // The result of version was written (or the file passed over): not handed out again.
  void handled(const std::string& path, const FileVersion& version);
  // The file changed while it was measured (or was replaced): it waits again from now.
  void again(const std::string& path, Clock::time_point now);

 private:
  struct Waiting {
    std::optional<FileVersion> seen;  // as last looked at
    Clock::time_point steadySince;    // when seen was first seen
    bool openForWriting = false;      // written to, and no close seen since
    std::uint64_t order = 0;          // when it began to wait
  };
  // What an event says of the file's writer.
  enum class Writer { Writing, Closed, Unchanged };
  void wait(const std::string& path, Clock::time_point now, Writer writer);
  bool isHandled(const std::string& path, const FileVersion& version) const;

  Clock::duration settle_;
  WritersFunction writers_;
  std::unordered_map<std::string, FileVersion> handled_;
  std::map<std::string, Waiting> waiting_;  // by path, so a folder's files are a range
  std::uint64_t nextOrder_ = 0;
};

}  // namespace analyse
