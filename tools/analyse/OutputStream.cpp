#include "OutputStream.h"

#include <cerrno>
#include <cstring>

namespace analyse {

namespace {

std::string reasonOf(int error) {
  return error != 0 ? std::strerror(error) : "the output was not written in full";
}

}  // namespace

void OutputStream::write(std::string_view text) {
  if (failed()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    error_ = reasonOf(errno);
  }
}

void OutputStream::finish() {
  if (failed()) return;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) error_ = reasonOf(errno);
}

}  // namespace analyse
