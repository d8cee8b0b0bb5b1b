// Standard output with every write checked: results that cannot be written (a full disk,
// a closed descriptor) must not pass for a successful run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace analyse {

class OutputStream {
 public:
  explicit OutputStream(FILE* file) : file_(file) {}

  // Writes text and flushes it, so a reader sees each result whole as soon as it is done.
  // After the first failure nothing more is written and failed() is true.
  void write(std::string_view text);
  // Flushes and checks what is buffered; the last call before a successful exit.
  void finish();

  bool failed() const { return !error_.empty(); }
  // The reason of the first failure in words (the system's), empty when none.
  const std::string& error() const { return error_; }

 private:
  FILE* file_;
  std::string error_;
};

}  // namespace analyse
