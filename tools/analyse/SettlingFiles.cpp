#include "SettlingFiles.h"

#include <algorithm>

namespace analyse {

SettlingFiles::SettlingFiles(Clock::duration settle, WritersFunction writers)
    : settle_(settle), writers_(writers) {}

void SettlingFiles::noteExisting(const std::string& path) {
  if (const auto version = versionOf(path)) handled_[path] = *version;
}

void SettlingFiles::noteWritten(const std::string& path, Clock::time_point now) {
  wait(path, now, Writer::Writing);
}

void SettlingFiles::noteClosed(const std::string& path, Clock::time_point now) {
  wait(path, now, Writer::Closed);
}

void SettlingFiles::noteTouched(const std::string& path, Clock::time_point now) {
  wait(path, now, Writer::Unchanged);
}

void SettlingFiles::noteScanned(const std::string& path, Clock::time_point now) {
  const auto version = versionOf(path);
  if (!version || isHandled(path, *version)) return;
  const auto found = waiting_.find(path);
  if (found == waiting_.end()) {
    waiting_[path] = Waiting{version, now, false, nextOrder_++};
  } else if (found->second.seen != version) {
    found->second.seen = version;
    found->second.steadySince = now;
  }
}

void SettlingFiles::noteGone(const std::string& path) {
  waiting_.erase(path);
  const std::string below = path + "/";
  for (auto it = waiting_.lower_bound(below);
       it != waiting_.end() && it->first.starts_with(below);) {
    it = waiting_.erase(it);
  }
}

void SettlingFiles::noteEventsLost() {
  for (auto& [path, waiting] : waiting_) waiting.openForWriting = false;
}

void SettlingFiles::again(const std::string& path, Clock::time_point now) {
  wait(path, now, Writer::Unchanged);
}

void SettlingFiles::handled(const std::string& path, const FileVersion& version) {
  handled_[path] = version;
}

bool SettlingFiles::isHandled(const std::string& path, const FileVersion& version) const {
  const auto found = handled_.find(path);
  return found != handled_.end() && found->second == version;
}

void SettlingFiles::wait(const std::string& path, Clock::time_point now, Writer writer) {
  const auto version = versionOf(path);
  if (!version) {
    waiting_.erase(path);  // gone already, or not a regular file: a later event brings it back
    return;
  }
  auto [entry, added] = waiting_.try_emplace(path);
  Waiting& waiting = entry->second;
  if (added) waiting.order = nextOrder_++;
  // Every event restarts the wait, even when size and time read the same: a write within
  // the file system's clock tick that keeps the size leaves both as they were.
  waiting.seen = version;
  waiting.steadySince = now;
  if (writer == Writer::Writing) waiting.openForWriting = true;
  if (writer == Writer::Closed) waiting.openForWriting = false;
}

std::vector<SettlingFiles::Ready> SettlingFiles::takeReady(Clock::time_point now) {
  std::vector<std::pair<std::uint64_t, Ready>> ready;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    Waiting& waiting = it->second;
    if (now - waiting.steadySince < settle_) {
      ++it;
      continue;
    }
    const auto version = versionOf(it->first);
    if (!version) {
      it = waiting_.erase(it);
      continue;
    }
    if (version != waiting.seen) {  // changed since last seen: settles from now
      waiting.seen = version;
      waiting.steadySince = now;
      ++it;
      continue;
    }
    if (isHandled(it->first, *version)) {
      it = waiting_.erase(it);
      continue;
    }
    // Settled by its size and time; a writer may still hold it open through a pause. Where
    // the kernel cannot say, a write seen without a close after it keeps the file waiting.
    const Writers writers = writers_(it->first);
    if (writers == Writers::Some || (writers == Writers::Unknown && waiting.openForWriting)) {
      waiting.steadySince = now;
      ++it;
      continue;
    }
    ready.push_back({waiting.order, Ready{it->first, *version}});
    it = waiting_.erase(it);
  }
  std::sort(ready.begin(), ready.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Ready> inOrder;
  inOrder.reserve(ready.size());
  for (auto& [order, file] : ready) inOrder.push_back(std::move(file));
  return inOrder;
}

std::optional<SettlingFiles::Clock::time_point> SettlingFiles::nextCheck() const {
  std::optional<Clock::time_point> next;
  for (const auto& [path, waiting] : waiting_) {
    const auto due = waiting.steadySince + settle_;
    if (!next || due < *next) next = due;
  }
  return next;
}

}  // namespace analyse
