// The ffmpeg and ffprobe tools run by the tests as a child process from an argument vector, never
// through a shell: a file name or a filter expression is passed as it is, whatever characters it
// holds.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y ARGUMENTS...` and waits for it; its
// errors go to the test's standard error. Returns whether it started and exited with 0.
bool runFfmpeg(const std::vector<std::string>& arguments);

// The same run with its standard output collected (write to "-"); throws std::runtime_error
// when the tool fails.
std::string ffmpegOutput(const std::vector<std::string>& arguments);

// `ffprobe -v error ARGUMENTS...` run the same way, its standard output collected; throws
// std::runtime_error when the tool fails.
std::string ffprobeOutput(const std::vector<std::string>& arguments);

// Another tool run the same way (the program first, found on PATH: {"getfacl", "-n", FILE}),
// its standard output collected; throws std::runtime_error when it cannot start or fails.
std::string toolOutput(const std::vector<std::string>& commandLine);

// Options written as one text separated by spaces ("-c:a libopus -b:a 128k") as separate
// arguments. No quoting: an option holding a space is passed in a vector of its own.
std::vector<std::string> splitArguments(const std::string& options);

}  // namespace fixtures
