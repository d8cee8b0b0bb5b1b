// A normalised copy in the source's own format (--format same): a lossless source (FLAC, WAV)
// is written as measure/NormalisedCopy writes those; a lossy one (MP3, Ogg Vorbis, Opus, AAC,
// ...) is decoded as the measurement decodes it, given the one linear gain and encoded again
// with FFmpeg's encoder of its codec at its bit rate, in its container (the source's text
// tags copied through FFmpeg, all but those that describe the source alone, such as its
// ReplayGain: tags/CarriedTags.h; no pictures): a second generation of lossy coding, which the
// result says. Written through a measure::PendingFile, so no partial file is left. Same threads
// rule as NormalisedCopy.
#pragma once

#include <string>

#include "audio/measure/NormalisedCopy.h"

namespace analyse {

// How the source is copied in its own format.
struct SameFormat {
  bool lossy = false;                                        // re-encoded with FFmpeg
  measure::CopyFormat lossless = measure::CopyFormat::Flac;  // when not lossy
  std::string extension;  // the copy's, with its dot: ".mp3", ".flac"
  std::string error;      // when the source's format cannot be told
};
SameFormat sameFormatOf(const std::string& source);

// Writes a re-encoded copy of a lossy source: request.format is not used. sampleFormat in the
// outcome names the encoder and bit rate ("libmp3lame 192 kb/s").
measure::CopyOutcome writeReencodedCopy(const measure::CopyRequest& request,
                                        const measure::CopyProgress& progress);

}  // namespace analyse
