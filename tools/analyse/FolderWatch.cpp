#include "FolderWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace analyse {

namespace {

// What a folder's watch reports: its files' life, the folder's own end, and nothing after a
// file is unlinked (its last writes are of no use).
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                                     IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The path of name in folder, spelt as the folder walk spells it.
std::string join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The name of the file system path is on when it is one whose files other machines (or a
// FUSE program) may change without an inotify event; empty otherwise. The magic numbers are
// the kernel's (linux/magic.h and the file systems' own headers).
std::string remoteFileSystem(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return {};
  struct Kind {
    unsigned long magic;
    const char* name;
  };
  constexpr Kind kRemote[] = {
      {0x6969, "NFS"},      {0x517B, "SMB"},      {0xFF534D42, "CIFS"},   {0xFE534D42, "SMB2"},
      {0x65735546, "FUSE"}, {0x73757245, "Coda"}, {0x5346414F, "AFS"},    {0x00C36400, "Ceph"},
      {0x01021997, "9P"},   {0x47504653, "GPFS"}, {0x0BD00BD0, "Lustre"},
  };
  for (const Kind& kind : kRemote) {
    if (static_cast<unsigned long>(info.f_type) == kind.magic) return kind.name;
  }
  return {};
}

}  // namespace

FolderWatch::FolderWatch(std::string root, std::size_t maxWatches)
    : root_(std::move(root)), maxWatches_(maxWatches) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    complete_ = false;
    note(std::string("inotify cannot be used (") + std::strerror(errno) + ")");
    return;
  }
  watchTree(root_);
  if (const auto found = watchOf_.find(root_); found != watchOf_.end()) rootWatch_ = found->second;
  if (const std::string fileSystem = remoteFileSystem(root_); !fileSystem.empty()) {
    remote_ = true;
    note("the folder is on a " + fileSystem +
         " file system, where changes made elsewhere make no inotify event");
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::note(std::string problem) { problems_.push_back(std::move(problem)); }

std::vector<std::string> FolderWatch::takeProblems() { return std::exchange(problems_, {}); }

void FolderWatch::watchTree(const std::string& folder) {
  if (fd_ < 0) return;
  int watch = -1;
  if (folders_.size() < maxWatches_ || watchOf_.contains(folder)) {
    watch = ::inotify_add_watch(fd_, folder.c_str(), kWatchMask);
  } else {
    errno = ENOSPC;
  }
  if (watch < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;  // gone again already
    if (errno == ENOSPC) {
      complete_ = false;
      if (!limitSaid_) {
        note("the limit of inotify watches is reached (" + std::to_string(folders_.size()) +
             " folders watched; the kernel's limit is fs.inotify.max_user_watches)");
        limitSaid_ = true;
      }
      return;
    }
    if (unwatchableSaid_.insert(folder).second) {
      note("cannot watch " + folder + ": " + std::strerror(errno));
    }
    return;
  }
  const auto [entry, added] = folders_.try_emplace(watch, folder);
  // One folder reached through two paths (a link loop, or two links) is watched, and its
  // files reported, under the first.
  if (!added && entry->second != folder) return;
  watchOf_[folder] = watch;

  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const std::string path = join(folder, name);
    if (isFolder(path)) watchTree(path);
  }
}

void FolderWatch::forgetTree(const std::string& folder) {
  const auto forget = [this](std::map<std::string, int>::iterator it) {
    if (it->second == rootWatch_) return std::next(it);
    ::inotify_rm_watch(fd_, it->second);
    folders_.erase(it->second);
    return watchOf_.erase(it);
  };
  if (const auto it = watchOf_.find(folder); it != watchOf_.end()) forget(it);
  const std::string below = folder + "/";
  for (auto it = watchOf_.lower_bound(below);
       it != watchOf_.end() && it->first.starts_with(below);) {
    it = forget(it);
  }
}

void FolderWatch::rewatch() {
  if (fd_ < 0) return;
  const bool wasComplete = complete_;
  complete_ = true;
  watchTree(root_);
  if (complete_ && !wasComplete) limitSaid_ = false;  // mended: say it again if it comes back
}

std::vector<FolderEvent> FolderWatch::readEvents() {
  std::vector<FolderEvent> events;
  if (fd_ < 0) return events;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;  // EAGAIN: nothing more waits
    for (char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        events.push_back({FolderEvent::Kind::Overflow, {}});
        continue;
      }
      const auto folder = folders_.find(event->wd);
      if (folder == folders_.end()) continue;  // a watch given up: a folder moved away
      if (event->mask & IN_IGNORED) {
        const bool root = event->wd == rootWatch_;
        if (const auto path = watchOf_.find(folder->second);
            path != watchOf_.end() && path->second == event->wd) {
          watchOf_.erase(path);
        }
        folders_.erase(folder);
        if (root) events.push_back({FolderEvent::Kind::RootGone, root_});
        continue;
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A folder below reports its end through its parent's event.
        if (event->wd == rootWatch_) events.push_back({FolderEvent::Kind::RootGone, root_});
        continue;
      }
      if (event->len == 0 || event->name[0] == '.' || event->name[0] == '\0') continue;
      const std::string path = join(folder->second, event->name);
      const std::uint32_t mask = event->mask;

      if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        if (mask & IN_ISDIR) forgetTree(path);
        events.push_back({FolderEvent::Kind::Gone, path});
        continue;
      }
      // A link to a folder is walked as the folder is.
      if ((mask & (IN_CREATE | IN_MOVED_TO)) && ((mask & IN_ISDIR) || isFolder(path))) {
        watchTree(path);
        events.push_back({FolderEvent::Kind::FolderAppeared, path});
        continue;
      }
      if (mask & IN_ISDIR) continue;  // a folder's own attributes
      if (mask & IN_CREATE) {
        // A symbolic link, made whole at once, has no writer to wait for.
        events.push_back(
            {isLink(path) ? FolderEvent::Kind::Closed : FolderEvent::Kind::Written, path});
      } else if (mask & IN_MODIFY) {
        events.push_back({FolderEvent::Kind::Written, path});
      } else if (mask & IN_CLOSE_WRITE) {
        events.push_back({FolderEvent::Kind::Closed, path});
      } else if (mask & IN_MOVED_TO) {
        events.push_back({FolderEvent::Kind::MovedIn, path});
      } else if (mask & IN_ATTRIB) {
        events.push_back({FolderEvent::Kind::Touched, path});
      }
    }
  }
  return events;
}

}  // namespace analyse
