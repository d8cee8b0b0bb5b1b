// The loudness of an album: every track's gated values together, as one programme. Its
// integrated loudness gates the union of its tracks' 400 ms blocks (BS.1770-4), never an
// average of the tracks' values; its range the union of their short-term values (EBU Tech
// 3342); its peaks are the largest of its tracks'. It keeps only the tracks' histograms
// summed (BASS_Loudness_GetHistogram), so an album of any length costs a few hundred KB at
// most. One thread owns an AlbumLoudness.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "audio/BASSloud.h"
#include "audio/measure/Measurement.h"

namespace measure {

class AlbumLoudness {
 public:
  // One track: its gating histograms as Measurement::gatingHistograms() gave them, and its
  // peaks, linear (1.0 full scale, 0 dBTP). Throws std::bad_alloc.
  void add(const GatingHistograms& track, float samplePeak, float truePeak);

  std::size_t tracks() const { return tracks_; }
  // LUFS, negative infinity when no block passes the gates; empty when the add-on refuses the
  // histogram (out of memory).
  std::optional<float> integrated() const;
  // LU (not the add-on's ratio); 0 when no short-term value passes the gates.
  std::optional<float> range() const;
  float samplePeak() const { return samplePeak_; }  // linear
  float truePeak() const { return truePeak_; }      // linear

 private:
  std::vector<BASS_LOUDNESS_BIN> blocks_;
  std::vector<BASS_LOUDNESS_BIN> shortTerm_;
  std::size_t tracks_ = 0;
  float samplePeak_ = 0.0f;
  float truePeak_ = 0.0f;
};

}  // namespace measure
