// One file measured the way the window measures it: a float decoding channel, the loudness
// add-on with every part, reads of 80004 bytes to the end, then the six queries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace analyse {

struct FileMeasurement {
  bool measured = false;
  int errorCode = 0;  // the audio library's code when not measured
  std::string error;  // in words, when not measured
  // As the add-on returned them, in loudness::kAllQuantities order: LUFS for the three
  // loudness values, linear for the range (ratio) and the two peaks.
  std::array<float, 6> levels{};
};

// Called after each read with the bytes read so far and the decoded length in bytes.
using ProgressFunction = std::function<void(std::uint64_t done, std::uint64_t total)>;

// path is UTF-8 (or the file system's bytes) as given on the command line.
FileMeasurement measureFile(const std::string& path, const ProgressFunction& progress);

// Words for an error code of the audio library.
std::string describeError(int code);

}  // namespace analyse
