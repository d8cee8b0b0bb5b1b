// The one file a channel reads: opened so that nothing but a regular file gets
// through, and without ever waiting on the open itself (a named pipe with no writer,
// a device or a socket is refused at once). The decoders read through this
// descriptor only, so no library interprets the name or opens anything else.
//
// Every decoder of a channel (its own, the later parts' beside it, a restart from the
// start) reads this one open file, never the name again: a file saved by writing a new
// one and renaming it over the old is still the old file here. Writes into the open file
// itself show in its size or modification time, which changedSinceOpen() compares.
//
// Threads: open() on one thread before the file is shared; after that every member is
// const and safe from any thread (reads go by offset, never through a shared position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/engine/EngineError.h"

namespace engine {

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens path (UTF-8) for reading. Returns Error::None, or Error::FileOpen when the
  // path is missing, unreadable or not a regular file (a directory, FIFO, device or socket).
  Error open(const std::string& path);

  int descriptor() const { return fd_; }
  // The name it was opened by, as given: only for guesses by extension, never reopened.
  const std::string& path() const { return path_; }
  // Size in bytes when opened.
  long long size() const { return size_; }

  // Reads up to size bytes at offset into buffer: the bytes read, 0 at the end, or -1 with
  // errno set.
  long long readAt(void* buffer, std::size_t size, std::int64_t offset) const;
  // Whether the open file's size or modification time differs from when it was opened (it
  // was written to), or can no longer be told.
  bool changedSinceOpen() const;

 private:
  int fd_ = -1;
  std::string path_;
  long long size_ = 0;
  std::int64_t modifiedNanoseconds_ = 0;  // since the epoch, when opened
};

}  // namespace engine
