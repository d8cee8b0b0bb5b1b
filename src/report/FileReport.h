// One measured file as the report shows it, in plain values: no Qt, no audio library. The
// analyser and the history window each fill one from their measurement; the PDF writer
// (WritePdf.h) lays them out. Made once and then only read.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/verdict/Specification.h"
#include "audio/verdict/Verdict.h"
#include "ui/history/HistoryFeed.h"

namespace report {

inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// How the file stores its audio (measure::SourceFormat).
struct FileFormat {
  std::string codec;           // in words, UTF-8; empty when unknown
  unsigned sampleRate = 0;     // Hz; 0 when unknown
  unsigned channels = 0;       // per frame; 0 when unknown
  unsigned bitsPerSample = 0;  // 0 when the codec keeps no resolution (lossy)
  bool floatSamples = false;
};

// The measured values as the window and the analyser show them. NaN: not known; negative
// infinity: silence (no block loud enough for the loudness values, digital silence for the
// peaks).
struct Values {
  double integratedLufs = kUnknown;
  double shortTermLufs = kUnknown;  // the last 3 s
  double momentaryLufs = kUnknown;  // the last 400 ms
  double loudnessRangeLu = kUnknown;
  double samplePeakDbfs = kUnknown;
  double truePeakDbtp = kUnknown;
  double maxMomentaryLufs = kUnknown;
  double maxShortTermLufs = kUnknown;
  double plrDb = kUnknown;  // true peak minus integrated
};

struct FileReport {
  std::string fileName;  // UTF-8, as the user named it (a path)
  // Why the file could not be measured, in words; empty when it was. Such a file has a row
  // in the summary and no page: none of the rest is known.
  std::string failure;
  std::optional<std::uint64_t> sizeBytes;  // on disk; empty when it could not be read
  double durationSeconds = kUnknown;       // decoded length
  FileFormat format;
  Values values;
  std::uint64_t decodeErrors = 0;  // damaged frames passed over (see measure::Damage)
  double damagedSeconds = 0.0;
  // Against each chosen delivery specification, in the order chosen.
  std::vector<verdict::Verdict> verdicts;
  // The loudness history the graph draws; null or without curves: the graph shows why.
  std::shared_ptr<const history::HistoryFeed> history;
  // The delivery specification whose target and limits the graph marks; empty: targetLufs alone.
  std::optional<verdict::Specification> graphSpecification;
  double targetLufs = -23.0;  // the graph's target line when no delivery specification gives one
};

}  // namespace report
