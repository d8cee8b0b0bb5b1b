// A list file read as a stream of lines, with a bound on a line's length, so a file without
// line ends (a device such as /dev/zero, a file given by mistake) can never fill the memory.
// Used for --files-from and --skip-done. Used from one thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace analyse {

class LineReader {
 public:
  enum class Status {
    Line,       // line holds the next line, without its end
    End,        // no more lines
    TooLong,    // the line goes on past maxLength bytes: the list is not what it should be
    Binary,     // a NUL byte in a line of text: a binary file, or a -0 list read as lines
    ReadError,  // the system's words in error()
  };

  // Reads file (not closed here) in lines ending with separator. With '\n' a line may also
  // end with CR LF (a list written on Windows): the CR is dropped. The last line needs no
  // end.
  LineReader(std::FILE* file, char separator, std::size_t maxLength);

  // The next line. After anything but Line, every call returns the same again.
  Status next(std::string& line);
  // The number of the line last returned or refused, from 1.
  std::size_t lineNumber() const { return lineNumber_; }
  // Words for a refused line: what is wrong with it (not naming the file).
  std::string problem() const;

 private:
  bool fill();
  Status take(std::size_t end, std::size_t next, std::string& line);

  std::FILE* file_;
  char separator_;
  std::size_t maxLength_;
  std::string buffer_;     // read but not yet returned
  std::size_t start_ = 0;  // where the unreturned part of buffer_ starts
  bool atEnd_ = false;
  Status stopped_ = Status::Line;  // Line while reading goes on
  std::size_t lineNumber_ = 0;
  std::string error_;
};

}  // namespace analyse
