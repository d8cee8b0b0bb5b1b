#include "LengthCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace engine {

namespace {

struct Entry {
  FileIdentity file;
  CountedLength counted;
};

struct Cache {
  std::mutex mutex;           // guards everything below
  std::deque<Entry> entries;  // oldest first
  std::uint64_t hits = 0;
};

// Never destroyed: decoders may still open files while the program exits.
Cache& cache() {
  static auto* instance = new Cache;
  return *instance;
}

}  // namespace

std::optional<FileIdentity> identityOf(int descriptor, int stream) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return std::nullopt;
  FileIdentity file;
  file.device = static_cast<std::uint64_t>(info.st_dev);
  file.inode = static_cast<std::uint64_t>(info.st_ino);
  file.size = static_cast<std::int64_t>(info.st_size);
  file.modifiedNanoseconds =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  file.stream = stream;
  return file;
}

std::optional<CountedLength> LengthCache::find(const FileIdentity& file) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  const auto found = std::find_if(c.entries.begin(), c.entries.end(),
                                  [&file](const Entry& entry) { return entry.file == file; });
  if (found == c.entries.end()) return std::nullopt;
  ++c.hits;
  return found->counted;
}

void LengthCache::keep(const FileIdentity& file, CountedLength counted) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  std::erase_if(c.entries, [&file](const Entry& entry) { return entry.file == file; });
  c.entries.push_back({file, std::move(counted)});
  while (c.entries.size() > kFiles) c.entries.pop_front();
}

std::uint64_t LengthCache::hits() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.hits;
}

}  // namespace engine
