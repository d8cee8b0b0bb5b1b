// What the history view shows for one file, as plain numbers: no Qt, no audio library.
// The window's load fills one (TForm1::ShowLoudnessHistory); tests and benchmarks build
// their own. A feed is made once and then only read, so views share it by a const pointer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace history {

// Two levels of the loudness range, LUFS: its 10th and 95th percentile.
struct LevelBand {
  float low = 0.0f;
  float high = 0.0f;
};

struct HistoryFeed {
  double stepSeconds = 0.1;           // one entry's step, seconds
  std::vector<float> momentary;       // LUFS of the window ending at step i + 1; -inf for silence
                                      // (below measure::kSilenceFloorLufs included)
  std::vector<float> shortTerm;       // LUFS, the same steps; -inf for silence
  std::vector<float> truePeak;        // dBTP of each step's own frames (entry i: from step i to
                                      // i + 1), -inf for digital silence; may hold one entry more
                                      // than the loudness (a last step begun), or none when unknown
  double lengthSeconds = 0.0;         // the played file's length, seconds; 0 when none
  std::optional<float> integrated;    // LUFS; -inf for a silent file
  std::optional<LevelBand> range;     // LUFS
  std::optional<float> maxMomentary;  // LUFS
  std::optional<float> maxShortTerm;  // LUFS
  std::optional<float> truePeakDb;    // dB true peak; -inf for a silent file
  std::optional<float> samplePeakDb;  // dBFS; -inf for a silent file
  std::optional<float> loudnessRangeLu;   // LU
  std::optional<double> measuredSeconds;  // the length the meter read, seconds; empty if unknown
  std::string fileName;                   // UTF-8, for the title and the export's names
  std::string reason;                     // one line: why there are no curves; empty if there are

  bool hasCurves() const { return !shortTerm.empty() || !momentary.empty(); }
  // True peak minus integrated, dB; empty unless both are finite numbers.
  std::optional<double> peakToLoudness() const;
};

}  // namespace history
