#include "ResultFields.h"

#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

// The shown value of one of the add-on's six levels, index in loudness::kAllQuantities.
template <std::size_t index>
float shownLevel(const FileMeasurement& measurement) {
  return loudness::shownValue(loudness::kAllQuantities[index], measurement.levels[index]);
}

template <std::size_t index>
ResultField levelField(std::string_view key) {
  const loudness::Quantity quantity = loudness::kAllQuantities[index];
  return {key, loudness::captionOf(quantity), loudness::unitOf(quantity), &shownLevel<index>};
}

float maxMomentary(const FileMeasurement& measurement) { return measurement.maxMomentary; }
float maxShortTerm(const FileMeasurement& measurement) { return measurement.maxShortTerm; }

// Peak-to-loudness ratio: true peak (dBTP) minus integrated loudness (LUFS), in dB.
float peakToLoudness(const FileMeasurement& measurement) {
  return shownLevel<5>(measurement) - shownLevel<0>(measurement);
}

}  // namespace

const std::vector<ResultField>& resultFields() {
  static const std::vector<ResultField> fields = {
      levelField<0>("integrated_lufs"),
      levelField<1>("short_term_lufs"),
      levelField<2>("momentary_lufs"),
      levelField<3>("loudness_range_lu"),
      levelField<4>("sample_peak_dbfs"),
      levelField<5>("true_peak_dbtp"),
      {"max_momentary_lufs", "Max momentary", "LU", &maxMomentary},
      {"max_short_term_lufs", "Max short", "LU", &maxShortTerm},
      {"plr_db", "PLR", "dB", &peakToLoudness},
  };
  return fields;
}

}  // namespace analyse
