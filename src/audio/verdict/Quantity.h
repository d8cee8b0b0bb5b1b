// The measured quantities a specification can limit, with the names the analyser's outputs
// use for them. Shared by the parser of the delivery documents' data and the verdict.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace verdict {

enum class Quantity {
  Integrated,     // LUFS
  MaxShortTerm,   // LUFS, the largest short-term (3 s) loudness
  MaxMomentary,   // LUFS, the largest momentary (400 ms) loudness
  LoudnessRange,  // LU
  TruePeak,       // dBTP
  SamplePeak,     // dBFS
};

inline constexpr std::array<Quantity, 6> kAllQuantities = {
    Quantity::Integrated,    Quantity::MaxShortTerm, Quantity::MaxMomentary,
    Quantity::LoudnessRange, Quantity::TruePeak,     Quantity::SamplePeak};

// The key in the specifications file and in the analyser's JSON, e.g. "integrated_lufs".
std::string_view keyOf(Quantity quantity);
// In words for a sentence, e.g. "integrated loudness".
std::string_view wordsOf(Quantity quantity);
// "LUFS", "LU", "dBTP" or "dBFS".
std::string_view unitOf(Quantity quantity);
// The quantity of a key; empty for a key that names none.
std::optional<Quantity> quantityOfKey(std::string_view key);
// True for the three loudness values, whose negative infinity means no block was loud
// enough to count (silence, or too short), not a level.
bool isLoudness(Quantity quantity);

}  // namespace verdict
