// One file measured the way the window measures it, through the one measuring road
// (src/audio/measure): a float decoding channel, the loudness add-on with every part, reads
// to the end, then the six queries. Safe to call from several threads at once, each call
// with its own file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/measure/Measurement.h"
#include "audio/verdict/Verdict.h"
#include "tags/TagJob.h"

namespace analyse {

struct FileMeasurement {
  bool measured = false;
  bool interrupted = false;  // the progress function stopped it: neither measured nor failed
  int errorCode = 0;         // the audio library's code when not measured
  std::string error;         // in words, when not measured
  // As the add-on returned them, in loudness::kAllQuantities order: LUFS for the three
  // loudness values, linear for the range (ratio) and the two peaks.
  std::array<float, 6> levels{};
  // LUFS, the largest momentary and short-term loudness at the end of a 100 ms step.
  float maxMomentary = -std::numeric_limits<float>::infinity();
  float maxShortTerm = -std::numeric_limits<float>::infinity();
  // The damage the decoding passed over (see measure::Damage): failed frames and runs of
  // samples that were not finite, and the seconds of audio they stood for.
  std::uint64_t decodeErrors = 0;
  double damagedSeconds = 0.0;
  bool damaged() const { return decodeErrors > 0; }
  // The loudness at every 100 ms step, when asked for; levels below -200 LUFS (the filters'
  // ringing in digital silence) as negative infinity, silence.
  std::optional<measure::LoudnessHistory> timeline;
  // What the integrated loudness and the range gated, when asked for (--album): an album's
  // loudness gates its tracks' together.
  std::optional<measure::GatingHistograms> gating;
  // The values of the album this file belongs to, once the album is complete (--album).
  struct AlbumValues {
    float integratedLufs = 0.0f;  // negative infinity for silence
    float truePeakDbtp = 0.0f;    // negative infinity for silence
    float gainDb = 0.0f;          // to the reference; NaN for silence
    std::string name;             // the album as one string (its folder, or artist - album)
    float samplePeakDbfs = 0.0f;  // negative infinity for silence
  };
  std::optional<AlbumValues> album;
  // The normalised copy written of this file (--normalise), and its values measured again.
  struct CopyValues {
    std::string path;
    std::string error;  // in words, when no copy was written
    double gainDb = 0.0;
    bool albumGain = false;         // the album's gain, not the track's
    bool limitedByCeiling = false;  // the gain was lowered to meet the ceiling
    double reachedLufs = 0.0;       // the level the gain leads to
    std::string format;             // "flac 24-bit", "wav float", ...
    bool floatAsInteger = false;    // a float source in FLAC, which holds no float samples
    float integratedLufs = 0.0f;    // the copy's, measured
    float truePeakDbtp = 0.0f;      // the copy's, measured
    bool stopped = false;           // a stop signal ended the writing: nothing was written
    bool written() const { return error.empty(); }
  };
  std::optional<CopyValues> copy;
  // The loudness range's edges (LUFS), with the timeline: the band its graph draws; empty when
  // no short-term value passed the gates.
  std::optional<measure::RangeBand> rangeBand;
  // How the file stores its audio, for a report's format line.
  measure::SourceFormat format;
  // The decoded length in seconds; NaN when not measured.
  double durationSeconds = std::numeric_limits<double>::quiet_NaN();
  // Against the --spec specifications, in their order; set by the run before writing.
  std::vector<verdict::Verdict> verdicts;
  // What --tag did with the file's tags; set by the run before writing. A file --skip-tagged
  // left out has only this (measured is false, error empty).
  std::optional<tags::TagOutcome> tags;
  bool skippedAsTagged() const {
    return !measured && tags && tags->status == tags::TagOutcome::Status::Skipped;
  }
};

// Called after each read with the bytes read so far and the decoded length in bytes.
// Returning false stops the measurement (an interrupted run).
using ProgressFunction = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// How a file is measured, as the command line asked.
struct MeasureSettings {
  // A mono file's loudness as played on two loudspeakers (see measure::Measurement).
  bool monoAsTwoSpeakers = false;
  bool withTimeline = false;  // keep the loudness of every 100 ms step in the result
  // The most threads one file is read on at once: a long file's later parts go to idle
  // workers of the process's pool (see Batch.h); 0: one per processor, 1: straight through.
  unsigned threads = 0;
  bool withGating = false;  // keep the gating histograms in the result (--album)
  // Keep each step's own true peak in the timeline (--timeline prints it). A report's graph
  // needs the loudness alone; without the steps the meter interpolates far less.
  bool withTruePeakSteps = false;
};

// path is UTF-8 (or the file system's bytes) as given.
FileMeasurement measureFile(const std::string& path, const MeasureSettings& settings,
                            const ProgressFunction& progress);

// A result for a file known to have failed before measuring: code and words.
FileMeasurement failedMeasurement(int code, std::string words);

// Words for an error code of the audio library.
std::string describeError(int code);

// True for the codes the engine gives a file that is not audio at all (it refuses the
// format, or finds no audio stream): such files are passed over in a folder walk.
bool isNotAudio(const FileMeasurement& measurement);

}  // namespace analyse
