#include "LineReader.h"

#include <cerrno>
#include <cstring>

namespace analyse {

namespace {

constexpr std::size_t kChunk = 65536;

}  // namespace

LineReader::LineReader(std::FILE* file, char separator, std::size_t maxLength)
    : file_(file), separator_(separator), maxLength_(maxLength) {}

// Appends the next chunk of the file to buffer_, first dropping what was returned. False at
// the end of the file or on a read error (error_ set).
bool LineReader::fill() {
  if (atEnd_) return false;
  buffer_.erase(0, start_);
  start_ = 0;
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kChunk);
  errno = 0;
  const std::size_t got = std::fread(buffer_.data() + had, 1, kChunk, file_);
  buffer_.resize(had + got);
  if (got > 0) return true;
  atEnd_ = true;
  if (std::ferror(file_) != 0) error_ = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

LineReader::Status LineReader::next(std::string& line) {
  if (stopped_ != Status::Line) return stopped_;
  const bool textLines = separator_ != '\0';
  std::size_t searchFrom = start_;  // the bytes before it hold no separator and no NUL
  for (;;) {
    const std::size_t separator = buffer_.find(separator_, searchFrom);
    const std::size_t end = separator == std::string::npos ? buffer_.size() : separator;
    if (textLines && std::memchr(buffer_.data() + searchFrom, '\0', end - searchFrom) != nullptr) {
      ++lineNumber_;
      return stopped_ = Status::Binary;
    }
    // One byte more than the bound may be the CR of a CR LF.
    if (end - start_ > maxLength_ + 1) {
      ++lineNumber_;
      return stopped_ = Status::TooLong;
    }
    if (separator != std::string::npos) return take(end, end + 1, line);
    const std::size_t scanned = end - start_;
    if (!fill()) {
      if (!error_.empty()) return stopped_ = Status::ReadError;
      if (start_ < buffer_.size()) return take(buffer_.size(), buffer_.size(), line);
      return stopped_ = Status::End;
    }
    searchFrom = start_ + scanned;  // fill() moved the unreturned bytes to the front
  }
}

// Returns the bytes from start_ to end as the next line; reading goes on at next.
LineReader::Status LineReader::take(std::size_t end, std::size_t next, std::string& line) {
  line.assign(buffer_, start_, end - start_);
  start_ = next;
  ++lineNumber_;
  if (separator_ != '\0' && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > maxLength_) return stopped_ = Status::TooLong;
  return Status::Line;
}

std::string LineReader::problem() const {
  switch (stopped_) {
    case Status::TooLong:
      return "line " + std::to_string(lineNumber_) + " is longer than " +
             std::to_string(maxLength_) + " bytes";
    case Status::Binary:
      return "line " + std::to_string(lineNumber_) +
             " holds a NUL byte: not a text file (a NUL-separated list needs -0)";
    case Status::ReadError: return "read error: " + error_;
    case Status::Line:
    case Status::End: break;
  }
  return {};
}

}  // namespace analyse
