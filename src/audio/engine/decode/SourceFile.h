// The one file a channel reads: opened so that nothing but a regular file gets
// through, and without ever waiting on the open itself (a named pipe with no writer,
// a device or a socket is refused at once). The decoders read through this
// descriptor only, so no library interprets the name or opens anything else.
#pragma once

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
  // Size in bytes when opened.
  long long size() const { return size_; }

 private:
  int fd_ = -1;
  long long size_ = 0;
};

}  // namespace engine
