// List files read as bounded streams: line ends of both kinds, lines longer than one read,
// and the lines that end a list (binary, over-long).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LineReader.h"

namespace {

using Status = analyse::LineReader::Status;

struct Read {
  std::vector<std::string> lines;
  Status end = Status::End;
  std::size_t endLine = 0;  // the line number when it ended
};

Read readAll(const std::string& text, char separator, std::size_t maxLength) {
  std::string copy = text;
  std::FILE* file = ::fmemopen(copy.data(), copy.size(), "rb");
  if (copy.empty()) file = std::fopen("/dev/null", "rb");
  Read read;
  analyse::LineReader reader(file, separator, maxLength);
  std::string line;
  Status status;
  while ((status = reader.next(line)) == Status::Line) read.lines.push_back(line);
  read.end = status;
  read.endLine = reader.lineNumber();
  EXPECT_EQ(reader.next(line), status) << "it stays where it ended";
  std::fclose(file);
  return read;
}

TEST(LineReader, SplitsBoundedLines) {
  const std::string longLine(100000, 'x');  // longer than one read of the file
  struct Case {
    const char* name;
    std::string text;
    char separator;
    std::size_t maxLength;
    std::vector<std::string> lines;
    Status end;
    std::size_t endLine;
  };
  const Case cases[] = {
      {"LF, CR LF, no end", "a\nb\r\nc", '\n', 10, {"a", "b", "c"}, Status::End, 3},
      {"empty lines kept", "\n\r\nx\n", '\n', 10, {"", "", "x"}, Status::End, 3},
      {"nothing", "", '\n', 10, {}, Status::End, 0},
      {"a CR inside stays", "a\rb\n", '\n', 10, {"a\rb"}, Status::End, 1},
      {"over one read", longLine + "\nz\n", '\n', 200000, {longLine, "z"}, Status::End, 2},
      {"NUL-separated",
       std::string("a\0\0b c\nd\0", 9),
       '\0',
       10,
       {"a", "", "b c\nd"},
       Status::End,
       3},
      {"a CR is kept with NULs", std::string("a\r\0", 3), '\0', 10, {"a\r"}, Status::End, 1},
      {"a NUL in a text line", std::string("ok\nab\0cd\n", 9), '\n', 10, {"ok"}, Status::Binary, 2},
      {"too long", "ok\n" + longLine + "\nz\n", '\n', 4096, {"ok"}, Status::TooLong, 2},
      {"too long, no end", longLine, '\n', 4096, {}, Status::TooLong, 1},
      {"the bound exactly, CR LF",
       std::string(4096, 'y') + "\r\n",
       '\n',
       4096,
       {std::string(4096, 'y')},
       Status::End,
       1},
      {"one over the bound", std::string(4097, 'y') + "\n", '\n', 4096, {}, Status::TooLong, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = readAll(c.text, c.separator, c.maxLength);
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.endLine, c.endLine);
  }
}

}  // namespace
