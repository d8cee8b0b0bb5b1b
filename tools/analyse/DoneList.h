// The files an earlier run already measured, read from its --jsonl output, so a run over
// the same files can leave them out (--skip-done).
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

namespace analyse {

class DoneList {
 public:
  // Reads the JSON lines at path. A file that does not exist yet holds nothing (the first
  // run of a resumable command). Counted as done: objects with a "file" and no "error" (a
  // file that failed is tried again). Lines that are no object with a "file" (one cut
  // short when a machine went down, a blank line) are passed over and counted. Read as a
  // stream, a line at a time. Empty optional, with the reason in *failure, when the file
  // exists but cannot be read, or holds a line of 64 MiB or more or a NUL byte (a binary
  // file, a device such as /dev/zero): the reason names the line.
  static std::optional<DoneList> read(const std::string& path, std::string* failure);

  // True when path has a result. Names are compared as JSON carries them: text that is not
  // UTF-8 compares with its bad bytes as U+FFFD, as it was written.
  bool contains(const std::string& path) const;
  bool empty() const { return files_.empty(); }
  std::size_t ignoredLines() const { return ignoredLines_; }

 private:
  std::unordered_set<std::string> files_;
  std::size_t ignoredLines_ = 0;
};

}  // namespace analyse
