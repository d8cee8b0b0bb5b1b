// The EBU Tech 3341 and Tech 3342 minimum-requirement cases as one table: the signal (to
// synthesise, or the reference file's name), how to read it, and what the meter must show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AudioFixtures.h"

namespace conformance {

enum class Check {
  Integrated,        // LUFS after the whole file
  ShortTermAtEnd,    // LUFS
  MomentaryAtEnd,    // LUFS
  Range,             // LU
  TruePeak,          // dBTP
  MaxShortTerm,      // LUFS, the largest seen between reads
  MaxMomentary,      // LUFS, the largest seen between reads
  ShortTermAfter3s,  // LUFS, every reading from 3 s on
  MomentaryAfter1s,  // LUFS, every reading from 1 s on
};

struct Expectation {
  Check check;
  double value;
  double below;  // allowed under value
  double above;  // allowed over value
};

struct ConformanceCase {
  std::string name;           // a test name: letters, digits, underscores
  std::string referenceFile;  // in the EBU test set; empty when it has none
  // Empty for cases only the reference files carry.
  std::function<fixtures::Signal()> synthesise;
  std::string ffmpegLayout;  // written into the synthesised file when not empty
  double readSeconds;        // piece read between window readings; 0: the window's 80004 bytes
  std::vector<Expectation> expectations;
};

std::vector<ConformanceCase> conformanceCases();

inline std::ostream& operator<<(std::ostream& out, const ConformanceCase& c) {
  return out << c.name;
}

// Opens file as the window does, measures it with the loudness add-on and checks every
// expectation with GoogleTest assertions.
void checkCase(const ConformanceCase& c, const std::filesystem::path& file);

}  // namespace conformance
