#include "audio/verdict/VerdictText.h"

#include <charconv>
#include <cmath>

#include "audio/LoudnessFormat.h"

namespace verdict {

namespace {

std::string oneDecimal(double value, std::string_view separator) {
  return loudness::formatOneDecimal(static_cast<float>(value), separator);
}

// Two decimals, for a value one decimal would show equal to its bound.
std::string twoDecimals(double value, std::string_view separator) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  if (const auto point = text.find('.'); point != std::string::npos) {
    text.replace(point, 1, separator);
  }
  return text;
}

// The measured value as text beside the bound it broke: one decimal, more when one decimal
// would show the two as equal (-22.04 against -22.0).
std::string besideBound(double value, double bound, std::string_view separator) {
  const std::string shown = oneDecimal(value, separator);
  if (shown != oneDecimal(bound, separator) || !std::isfinite(value)) return shown;
  return twoDecimals(value, separator);
}

std::string unmeasurableText(const Check& check, std::string_view separator) {
  const std::string words(wordsOf(check.quantity));
  switch (check.unmeasurable) {
    case Unmeasurable::TooShort:
      return words + " (counts from " + oneDecimal(check.minDurationSeconds, separator) +
             " s, the file is shorter)";
    case Unmeasurable::UnknownLength: return words + " (the file's length is unknown)";
    case Unmeasurable::NoValue:
    case Unmeasurable::None: break;
  }
  return words + " (no value: silent, or too short to measure)";
}

// The checks that fail, or when none does those that could not be made, joined by "; ".
std::string reasons(const Verdict& verdict, std::string_view separator) {
  std::string out;
  for (const Check& check : verdict.checks) {
    const bool failed = verdict.pass.has_value() && check.pass.has_value() && !*check.pass;
    const bool unmeasured = !verdict.pass.has_value() && !check.pass.has_value();
    if (!failed && !unmeasured) continue;
    out += (out.empty() ? "" : "; ") +
           (failed ? failedCheckText(check, separator) : unmeasurableText(check, separator));
  }
  return out;
}

std::string platformText(const Verdict& verdict, std::string_view separator) {
  if (verdict.rule == PlaybackRule::Unknown) {
    return "gain unknown (whether this platform turns quiet files up was not found)";
  }
  if (!verdict.gainDb) return "gain unknown (no integrated loudness to normalise by)";
  const std::string sign = *verdict.gainDb > 0 ? "+" : "";
  return "gain " + sign + oneDecimal(*verdict.gainDb, separator) + " dB, plays at " +
         oneDecimal(*verdict.playbackLufs, separator) + " LUFS";
}

std::string deliveryText(const Verdict& verdict, std::string_view separator) {
  if (verdict.checks.empty()) return "NOTHING TO CHECK (no limit of it is known)";
  if (verdict.pass == true) return "PASS";
  if (verdict.pass == false) return "FAIL: " + reasons(verdict, separator);
  return "NOT MEASURABLE: " + reasons(verdict, separator);
}

}  // namespace

std::string failedCheckText(const Check& check, std::string_view decimalSeparator) {
  const bool tooHigh = check.max && check.measured > *check.max;
  const double bound = tooHigh ? *check.max : check.min.value_or(0.0);
  return std::string(wordsOf(check.quantity)) + " " +
         besideBound(check.measured, bound, decimalSeparator) + " " +
         std::string(unitOf(check.quantity)) + (tooHigh ? " > " : " < ") +
         oneDecimal(bound, decimalSeparator);
}

std::string verdictText(const Verdict& verdict, std::string_view decimalSeparator) {
  return verdict.kind == Kind::Platform ? platformText(verdict, decimalSeparator)
                                        : deliveryText(verdict, decimalSeparator);
}

std::string verdictLine(const Verdict& verdict, std::string_view decimalSeparator) {
  return verdict.specName + ": " + verdictText(verdict, decimalSeparator);
}

}  // namespace verdict
