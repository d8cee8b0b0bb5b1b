#include "Report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

constexpr const char* kJsonKeys[] = {"integrated_lufs",   "short_term_lufs",  "momentary_lufs",
                                     "loudness_range_lu", "sample_peak_dbfs", "true_peak_dbtp"};

std::string jsonNumber(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid UTF-8.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8Length(text, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string textBlock(const std::string& path, const FileMeasurement& measurement,
                      std::string_view decimalSeparator) {
  std::string out = path + "\n";
  for (std::size_t i = 0; i < loudness::kAllQuantities.size(); ++i) {
    const loudness::Quantity quantity = loudness::kAllQuantities[i];
    std::string caption(loudness::captionOf(quantity));
    std::string value = loudness::formatLevel(quantity, measurement.levels[i], decimalSeparator);
    caption.resize(20, ' ');
    if (value.size() < 10) value.insert(0, 10 - value.size(), ' ');
    out += "  " + caption + value + "\n";
  }
  return out;
}

std::string jsonObject(const std::string& path, const FileMeasurement& measurement) {
  std::string out = "{\"file\": " + jsonString(path);
  if (!measurement.measured) {
    out += ", \"error\": " + jsonString(measurement.error) +
           ", \"code\": " + std::to_string(measurement.errorCode) + "}";
    return out;
  }
  for (std::size_t i = 0; i < loudness::kAllQuantities.size(); ++i) {
    const float shown = loudness::shownValue(loudness::kAllQuantities[i], measurement.levels[i]);
    out += ", \"" + std::string(kJsonKeys[i]) + "\": " + jsonNumber(shown);
  }
  out += "}";
  return out;
}

}  // namespace analyse
