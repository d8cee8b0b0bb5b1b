// A normalised copy of one file, for the analyser's --normalise and the window's "Save normalised
// copy": the file decoded as the measurement decodes it, every sample multiplied by one linear gain
// (never dynamic processing), written through libsndfile as FLAC or WAV at the source's rate,
// channel count and length in samples, with the source's tags and pictures but not its loudness
// tags (tags/CarriedTags.h). Where the copy goes: a file of its own in the chosen folder, never an
// input; it is written to an unnamed file in that folder (O_TMPFILE; else a hidden temporary name
// removed on every failure) and renamed into place only once complete, so no partial copy is ever
// left, a second Ctrl-C or a crash included where the file system has unnamed files. Qt-free;
// speaks the audio library's interface (BASS.h), libsndfile, and TagLib through tags/. Safe to call
// from several threads at once, each with its own file; the progress function runs on the calling
// thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "audio/BASS.h"

namespace measure {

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

// After each block: the source's bytes read so far and its decoded length in bytes (the
// channel's float samples). Returning false stops the copy, which then leaves nothing behind.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The source opened again for its copy, decoded as the measurement decodes it (float samples):
// its channel and format, the channel freed with this object. One thread owns it.
class ReopenedSource {
 public:
  explicit ReopenedSource(const std::string& path);
  ~ReopenedSource();
  ReopenedSource(const ReopenedSource&) = delete;
  ReopenedSource& operator=(const ReopenedSource&) = delete;

  // Empty when the channel is open and its format known; else why not, in words.
  const std::string& error() const { return error_; }
  HSTREAM channel() const { return channel_; }
  const BASS_CHANNELINFO& info() const { return info_; }

 private:
  HSTREAM channel_ = 0;
  BASS_CHANNELINFO info_{};
  std::string error_;
};

// Writes the copy; progress may be empty.
CopyOutcome writeNormalisedCopy(const CopyRequest& request, const CopyProgress& progress);

}  // namespace measure
