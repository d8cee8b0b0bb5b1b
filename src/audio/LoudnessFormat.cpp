#include "LoudnessFormat.h"

#include <charconv>
#include <clocale>
#include <cmath>

namespace loudness {

bool isShownInDecibels(Quantity quantity) {
  return quantity == Quantity::Range || quantity == Quantity::SamplePeak ||
         quantity == Quantity::TruePeak;
}

std::string_view unitOf(Quantity quantity) { return isShownInDecibels(quantity) ? "dB" : "LU"; }

std::string_view captionOf(Quantity quantity) {
  switch (quantity) {
    case Quantity::Integrated: return "Integrated";
    case Quantity::ShortTerm: return "Short (3 s)";
    case Quantity::Momentary: return "Momentary (400 ms)";
    case Quantity::Range: return "LRA";
    case Quantity::SamplePeak: return "Peak";
    case Quantity::TruePeak: return "TruePeak";
  }
  return "";
}

float shownValue(Quantity quantity, float level) {
  if (!isShownInDecibels(quantity)) return level;
  return static_cast<float>(20.0 * std::log10(static_cast<double>(level)));
}

std::string formatOneDecimal(float value, std::string_view decimalSeparator) {
  const double widened = value;
  if (std::isnan(widened)) return std::signbit(widened) ? "-nan" : "nan";
  if (std::isinf(widened)) return widened < 0 ? "-inf" : "inf";
  // to_chars rounds the exact binary value as printf does, whatever the locale.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, widened, std::chars_format::fixed, 1);
  std::string text(buffer, result.ptr);
  const auto point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, decimalSeparator);
  return text;
}

std::string formatLevel(Quantity quantity, float level, std::string_view decimalSeparator) {
  std::string text = formatOneDecimal(shownValue(quantity, level), decimalSeparator);
  text += ' ';
  text += unitOf(quantity);
  return text;
}

bool isAboveFullScale(float shownDecibels) { return !(shownDecibels <= 0.0f); }

std::string currentDecimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr ||
      conventions->decimal_point[0] == '\0') {
    return ".";
  }
  return conventions->decimal_point;
}

}  // namespace loudness
