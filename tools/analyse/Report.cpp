#include "Report.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "AlbumReport.h"
#include "NormaliseRun.h"
#include "ResultFields.h"
#include "TagReport.h"
#include "VerdictReport.h"
#include "audio/LoudnessFormat.h"
#include "audio/measure/TimelineCsv.h"

namespace analyse {

namespace {

// Two decimals and a point whatever the locale; empty when value is not a finite number.
std::string twoDecimals(double value) {
  if (!std::isfinite(value)) return {};
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

// Seconds of damaged audio with two decimals and a point.
std::string seconds(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0,
                    std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string csvCell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string jsonNumber(double value) {
  std::string text = twoDecimals(value);
  return text.empty() ? "null" : text;
}

std::string jsonString(std::string_view text) {
  const nlohmann::json value = std::string(text);
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error&) {
    // Not UTF-8: the bad bytes are marked in ASCII, as readers expect an escape there.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
}

std::string textBlock(const std::string& path, const FileMeasurement& measurement,
                      std::string_view decimalSeparator) {
  std::string out = path + "\n";
  if (measurement.skippedAsTagged()) return out + tagLines(measurement.tags);
  for (const ResultField& field : resultFields()) {
    std::string caption(field.caption);
    // "None" reads as silence does, whatever made it: a ratio of two silences is no number.
    float shown = field.value(measurement);
    if (!std::isfinite(shown)) shown = -std::numeric_limits<float>::infinity();
    std::string value = loudness::formatOneDecimal(shown, decimalSeparator);
    value += ' ';
    value += field.unit;
    caption.resize(20, ' ');
    if (value.size() < 10) value.insert(0, 10 - value.size(), ' ');
    out += "  " + caption + value + "\n";
  }
  out += verdictLines(measurement.verdicts, decimalSeparator);
  out += copyText(measurement, decimalSeparator);
  out += tagLines(measurement.tags);
  if (measurement.timeline) {
    const measure::LoudnessHistory& timeline = *measurement.timeline;
    out +=
        "\n" + measure::timelineCsv(timeline.stepSeconds, timeline.momentary, timeline.shortTerm);
  }
  return out;
}

std::string jsonObject(const std::string& path, const FileMeasurement& measurement) {
  // nlohmann writes the strings; the numbers are ours, as it has no fixed-decimals form.
  std::string out = "{\"file\": " + jsonString(path);
  if (measurement.skippedAsTagged()) return out + tagsJson(measurement.tags) + "}";
  if (!measurement.measured) {
    out += ", \"error\": " + jsonString(measurement.error) +
           ", \"code\": " + std::to_string(measurement.errorCode) + "}";
    return out;
  }
  for (const ResultField& field : resultFields()) {
    out += ", " + jsonString(field.key) + ": " + jsonNumber(field.value(measurement));
  }
  out += ", \"decode_errors\": " + std::to_string(measurement.decodeErrors) +
         ", \"damaged_seconds\": " + seconds(measurement.damagedSeconds) +
         albumFieldsJson(measurement) + copyJson(measurement);
  if (measurement.timeline) {
    const auto list = [](const std::vector<float>& levels) {
      std::string text = "[";
      for (std::size_t i = 0; i < levels.size(); ++i) {
        text += (i == 0 ? "" : ", ") + jsonNumber(levels[i]);
      }
      return text + "]";
    };
    out += ", \"timeline\": {\"step_s\": 0.1, \"momentary_lufs\": " +
           list(measurement.timeline->momentary) +
           ", \"short_term_lufs\": " + list(measurement.timeline->shortTerm);
    // Each step's own true peak (from step i to step i + 1), when the add-on keeps them.
    if (!measurement.timeline->truePeak.empty()) {
      out += ", \"true_peak_dbtp\": " + list(measurement.timeline->truePeak);
    }
    out += "}";
  }
  out += verdictsJson(measurement.verdicts) + tagsJson(measurement.tags) + "}";
  return out;
}

std::string csvHeader(const std::vector<verdict::Specification>& chosen, CsvExtras extras) {
  std::string out = "file";
  for (const ResultField& field : resultFields()) out += "," + std::string(field.key);
  return out + ",error,code,decode_errors,damaged_seconds" + verdictCsvHeader(chosen) +
         (extras.album ? albumCsvHeader() : "") + (extras.copy ? copyCsvHeader() : "") +
         (extras.tags ? tagCsvHeader() : "") + "\r\n";
}

std::string csvRow(const std::string& path, const FileMeasurement& measurement,
                   const std::vector<verdict::Specification>& chosen, CsvExtras extras) {
  std::string out = csvCell(path);
  for (const ResultField& field : resultFields()) {
    out += ",";
    if (measurement.measured) out += twoDecimals(field.value(measurement));
  }
  if (measurement.measured) {
    out += ",,," + std::to_string(measurement.decodeErrors) + "," +
           seconds(measurement.damagedSeconds);
  } else if (measurement.skippedAsTagged()) {
    out += ",,,,";
  } else {
    out += "," + csvCell(measurement.error) + "," + std::to_string(measurement.errorCode) + ",,";
  }
  return out + verdictCsvCells(chosen, measurement.verdicts) +
         (extras.album ? albumCsvCells(measurement) : "") +
         (extras.copy ? copyCsvCells(measurement) : "") +
         (extras.tags ? tagCsvCells(measurement.tags) : "") + "\r\n";
}

std::string damageWarning(const std::string& path, const FileMeasurement& measurement) {
  return "vellacor-analyse: " + path +
         ": warning: damaged audio: " + std::to_string(measurement.decodeErrors) +
         (measurement.decodeErrors == 1 ? " frame (" : " frames (") +
         seconds(measurement.damagedSeconds) + " s) skipped";
}

}  // namespace analyse
