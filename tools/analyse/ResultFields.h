// The numbers a result carries, in one table that every output reads: the text block's
// lines, the JSON keys and the CSV columns. A new number is one more row here.
#pragma once

#include <string_view>
#include <vector>

#include "MeasureFile.h"

namespace analyse {

struct ResultField {
  std::string_view key;      // JSON key and CSV column, e.g. "integrated_lufs"
  std::string_view caption;  // the text block's caption, the window's, e.g. "Integrated"
  std::string_view unit;     // the text block's unit: "LU" or "dB"
  // The number as shown: LUFS, LU or dB. Negative infinity (silence) and anything else
  // that is not finite mean "none": null in JSON, an empty CSV cell, "-inf" in text.
  float (*value)(const FileMeasurement& measurement);
};

// In output order: integrated, short-term, momentary, range, sample peak, true peak, then
// the maximum momentary and short-term loudness and the peak-to-loudness ratio.
const std::vector<ResultField>& resultFields();

}  // namespace analyse
