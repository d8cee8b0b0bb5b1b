// The albums of a run (--album) completed as the batch hands the results over: an album's
// tracks are held until its last one comes, then written, each with the album's values, and
// the album's own result after them. The batch measures the tracks in parallel like any
// files; an album costs only the summing of its tracks' histograms (measure::AlbumLoudness).
// Used from the thread that receives the batch's results, one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AlbumPlan.h"
#include "MeasureFile.h"
#include "audio/measure/AlbumLoudness.h"

namespace analyse {

// One album measured: the values of its tracks' audio as one programme.
struct AlbumResult {
  AlbumName name;
  std::size_t tracks = 0;        // tracks measured
  std::size_t failedTracks = 0;  // tracks that could not be measured: not in the values
  float integratedLufs = 0.0f;   // negative infinity for silence
  float rangeLu = 0.0f;
  float samplePeakDbfs = 0.0f;  // negative infinity for silence
  float truePeakDbtp = 0.0f;    // negative infinity for silence
  float gainDb = 0.0f;          // to referenceLufs; NaN for silence
  double referenceLufs = 0.0;
};

class AlbumRun {
 public:
  using FileReport = std::function<void(const std::string& path, const FileMeasurement&)>;
  using AlbumReport = std::function<void(const AlbumResult&)>;

  // plan: the run's (kept by reference). referenceLufs: what album_gain_db leads to.
  AlbumRun(const AlbumPlan& plan, double referenceLufs, FileReport reportFile,
           AlbumReport reportAlbum);

  // The result of the input at index, handed over in input order, at path. reported: false for
  // a file a folder walk passes over (not audio), which belongs to no album. An input in no
  // album is reported at once; an album's track waits for the album's last.
  void handOver(std::size_t index, const std::string& path, FileMeasurement result, bool reported);

  // Tracks of an album that never completed (the run stopped first): not reported.
  std::size_t unfinishedTracks() const { return waiting_.size(); }

 private:
  void completeAlbum(std::size_t album);

  const AlbumPlan& plan_;
  const double referenceLufs_;
  FileReport reportFile_;
  AlbumReport reportAlbum_;
  std::vector<std::pair<std::string, FileMeasurement>> waiting_;  // the open album's tracks
  measure::AlbumLoudness loudness_;                               // of the open album
  std::size_t failedTracks_ = 0;                                  // of the open album
};

}  // namespace analyse
