// A folder and every folder below it watched for files that appear or change, through Linux
// inotify. Hidden folders (names beginning with '.') are not watched and hidden files not
// reported, as the folder walk passes them over; symbolic links to folders are followed, and
// a folder reached again (a loop, two links to one folder) is watched once. Folders that
// appear are watched at once, before they are reported, so a scan of them then misses
// nothing.
//
// Where the kernel cannot follow everything (its limit of watches is reached, its queue of
// events overflowed, inotify cannot be used at all, or the folder is on a network or FUSE
// file system, where other machines' changes make no events), the watch says so in
// problems() and the caller rescans: complete() tells whether every change is seen, and an
// Overflow event that changes were lost. No change is lost in silence.
//
// Used from one thread (the watch run's main thread), which owns the inotify descriptor.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace analyse {

struct FolderEvent {
  enum class Kind {
    Written,         // a file was created, or data written to it: a writer has it open
    Closed,          // a writer closed a file it had open for writing
    MovedIn,         // a file renamed into place
    Touched,         // a file's attributes changed (its time set, say)
    Gone,            // a file or folder removed or renamed away
    FolderAppeared,  // a folder created or moved in, now watched with everything below it
    Overflow,        // the kernel's queue overflowed: changes were lost; rescan everything
    RootGone,        // the watched folder itself was removed or renamed
  };
  Kind kind;
  std::string path;  // the root as given, then the names below it; empty for Overflow
};

class FolderWatch {
 public:
  // Watches root (a folder) and the folders below it. maxWatches: how many folders at most,
  // beside the kernel's own limit (fs.inotify.max_user_watches); tests give a small one.
  explicit FolderWatch(std::string root,
                       std::size_t maxWatches = std::numeric_limits<std::size_t>::max());
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Readable (poll) when events wait; -1 when inotify could not be used.
  int descriptor() const { return fd_; }
  // The events that wait, in the order they happened; never blocks. Folders that appeared
  // are watched before their event is returned.
  std::vector<FolderEvent> readEvents();
  // Walks the tree again and watches the folders not watched yet (after an overflow, or
  // when watches may have become free).
  void rewatch();
  // True while every folder of the tree is watched, on a file system whose changes all make
  // events.
  bool complete() const { return complete_ && !remote_; }
  // What kept the watch from seeing everything since the last call, in words, each said
  // once until it is mended (the watch limit reached, a folder that cannot be watched).
  std::vector<std::string> takeProblems();

 private:
  void watchTree(const std::string& folder);
  void forgetTree(const std::string& folder);
  void note(std::string problem);

  std::string root_;
  std::size_t maxWatches_;
  int fd_ = -1;
  bool complete_ = true;
  bool remote_ = false;  // on a network or FUSE file system
  bool limitSaid_ = false;
  std::set<std::string> unwatchableSaid_;         // folders whose failure was told once
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> the folder's path
  std::map<std::string, int> watchOf_;            // the other way, sorted so a tree is one range
  int rootWatch_ = -1;
  std::vector<std::string> problems_;
};

}  // namespace analyse
