// One version of a file, as the watched folder tells versions apart: the same path, file
// (device and inode), size and modification time. A file renamed over another, written to,
// truncated or touched is a new version; one renamed away and back is the same.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace analyse {

struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedNs = 0;  // the modification time, nanoseconds since the epoch
  bool operator==(const FileVersion&) const = default;
};

// The version of the regular file at path (symbolic links followed); nullopt when there is
// none: missing, not a regular file (a folder, FIFO, socket, device) or not to be looked at.
std::optional<FileVersion> versionOf(const std::string& path);

}  // namespace analyse
