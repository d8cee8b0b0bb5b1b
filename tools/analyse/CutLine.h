// Whether standard output goes on where an earlier run was cut short mid-line: output
// appended (>>) to a regular file whose last byte is not a newline. The JSON lines output
// then starts with a newline of its own, so its first result is not glued to the cut line
// (and lost with it to every reader); the cut line stays alone, passed over by --skip-done.
#pragma once

namespace analyse {

// True when the next write to fd lands right after a byte that is not '\n' in a regular
// file. False for pipes, terminals, empty files, and whatever cannot be read back.
bool continuesCutLine(int fd);

}  // namespace analyse
