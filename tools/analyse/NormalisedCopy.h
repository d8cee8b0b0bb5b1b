// A normalised copy of one file (--normalise): the file decoded as the measurement decodes it,
// every sample multiplied by one linear gain (never dynamic processing), written through
// libsndfile as FLAC or WAV at the source's rate, channel count and length in samples. Where the
// copy goes: a file of its own in the chosen folder, never an input; it is written to an
// unnamed file in that folder (O_TMPFILE; else a hidden temporary name removed on every
// failure) and renamed into place only once complete, so no partial copy is ever left, a
// second Ctrl-C or a crash included where the file system has unnamed files. Safe to call from
// several threads at once, each with its own file.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace analyse {

enum class CopyFormat { Flac, Wav };

// The gain that takes a file (or an album) of integratedLufs and truePeakDbtp to targetLufs
// without its true peak passing ceilingDbtp: target minus integrated, lowered to ceiling minus
// true peak when that is less. Empty for silence (no integrated loudness).
struct CopyGain {
  double gainDb = 0.0;
  bool limitedByCeiling = false;  // the gain was lowered to meet the ceiling
  double reachedLufs = 0.0;       // the integrated loudness the gain leads to
};
std::optional<CopyGain> copyGain(double integratedLufs, double truePeakDbtp, double targetLufs,
                                 double ceilingDbtp);

struct CopyRequest {
  std::string source;  // the input, as given
  std::string target;  // the copy's path
  CopyFormat format = CopyFormat::Flac;
  double gainDb = 0.0;
};

struct CopyOutcome {
  bool written = false;
  std::string error;            // in words, when not written
  std::string sampleFormat;     // "24-bit", "float" (WAV of a float source)
  bool floatAsInteger = false;  // a float source written as 24-bit FLAC, which holds no float
};

// Writes the copy; shouldStop is polled between blocks (a stop leaves nothing behind and
// says so).
CopyOutcome writeNormalisedCopy(const CopyRequest& request,
                                const std::function<bool()>& shouldStop);

// The copy's path: folder / (the source's name without its extension + suffix + ".flac" or
// ".wav").
std::string copyPathFor(const std::string& source, const std::string& folder,
                        const std::string& suffix, CopyFormat format);

}  // namespace analyse
