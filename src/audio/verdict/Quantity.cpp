#include "audio/verdict/Quantity.h"

namespace verdict {

std::string_view keyOf(Quantity quantity) {
  switch (quantity) {
    case Quantity::Integrated: return "integrated_lufs";
    case Quantity::MaxShortTerm: return "max_short_term_lufs";
    case Quantity::MaxMomentary: return "max_momentary_lufs";
    case Quantity::LoudnessRange: return "loudness_range_lu";
    case Quantity::TruePeak: return "true_peak_dbtp";
    case Quantity::SamplePeak: return "sample_peak_dbfs";
  }
  return {};
}

std::string_view wordsOf(Quantity quantity) {
  switch (quantity) {
    case Quantity::Integrated: return "integrated loudness";
    case Quantity::MaxShortTerm: return "max short-term loudness";
    case Quantity::MaxMomentary: return "max momentary loudness";
    case Quantity::LoudnessRange: return "loudness range";
    case Quantity::TruePeak: return "true peak";
    case Quantity::SamplePeak: return "sample peak";
  }
  return {};
}

std::string_view unitOf(Quantity quantity) {
  switch (quantity) {
    case Quantity::Integrated:
    case Quantity::MaxShortTerm:
    case Quantity::MaxMomentary: return "LUFS";
    case Quantity::LoudnessRange: return "LU";
    case Quantity::TruePeak: return "dBTP";
    case Quantity::SamplePeak: return "dBFS";
  }
  return {};
}

std::optional<Quantity> quantityOfKey(std::string_view key) {
  for (const Quantity quantity : kAllQuantities) {
    if (keyOf(quantity) == key) return quantity;
  }
  return std::nullopt;
}

bool isLoudness(Quantity quantity) {
  return quantity == Quantity::Integrated || quantity == Quantity::MaxShortTerm ||
         quantity == Quantity::MaxMomentary;
}

}  // namespace verdict
