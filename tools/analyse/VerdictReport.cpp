#include "VerdictReport.h"

#include <cmath>

#include "Report.h"
#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

using verdict::Check;
using verdict::Unmeasurable;
using verdict::Verdict;

std::string oneDecimal(double value, std::string_view separator) {
  return loudness::formatOneDecimal(static_cast<float>(value), separator);
}

// The measured value as text beside the bound it broke: one decimal, more when one decimal
// would show the two as equal (-22.04 against -22.0).
std::string besideBound(double value, double bound, std::string_view separator) {
  const std::string shown = oneDecimal(value, separator);
  if (shown != oneDecimal(bound, separator)) return shown;
  std::string precise = jsonNumber(value);
  if (const auto point = precise.find('.'); point != std::string::npos) {
    precise.replace(point, 1, separator);
  }
  return precise;
}

std::string failureText(const Check& check, std::string_view separator) {
  const bool tooHigh = check.max && check.measured > *check.max;
  const double bound = tooHigh ? *check.max : check.min.value_or(0.0);
  return std::string(verdict::wordsOf(check.quantity)) + " " +
         besideBound(check.measured, bound, separator) + " " +
         std::string(verdict::unitOf(check.quantity)) + (tooHigh ? " > " : " < ") +
         oneDecimal(bound, separator);
}

std::string unmeasurableText(const Check& check, std::string_view separator) {
  const std::string words(verdict::wordsOf(check.quantity));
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
           (failed ? failureText(check, separator) : unmeasurableText(check, separator));
  }
  return out;
}

std::string platformLine(const Verdict& verdict, std::string_view separator) {
  if (verdict.rule == verdict::PlaybackRule::Unknown) {
    return "gain unknown (whether this platform turns quiet files up was not found)";
  }
  if (!verdict.gainDb) return "gain unknown (no integrated loudness to normalise by)";
  const std::string sign = *verdict.gainDb > 0 ? "+" : "";
  return "gain " + sign + oneDecimal(*verdict.gainDb, separator) + " dB, plays at " +
         oneDecimal(*verdict.playbackLufs, separator) + " LUFS";
}

std::string deliveryLine(const Verdict& verdict, std::string_view separator) {
  if (verdict.checks.empty()) return "NOTHING TO CHECK (no limit of it is known)";
  if (verdict.pass == true) return "PASS";
  if (verdict.pass == false) return "FAIL: " + reasons(verdict, separator);
  return "NOT MEASURABLE: " + reasons(verdict, separator);
}

std::string reasonKey(Unmeasurable reason) {
  switch (reason) {
    case Unmeasurable::NoValue: return "no_value";
    case Unmeasurable::TooShort: return "too_short";
    case Unmeasurable::UnknownLength: return "unknown_length";
    case Unmeasurable::None: break;
  }
  return {};
}

std::string jsonPass(const std::optional<bool>& pass) {
  return pass ? (*pass ? "true" : "false") : "null";
}

std::string checkJson(const Check& check) {
  std::string out = "{\"quantity\": " + jsonString(verdict::keyOf(check.quantity)) +
                    ", \"measured\": " + jsonNumber(check.measured);
  if (check.min) out += ", \"min\": " + jsonNumber(*check.min);
  if (check.max) out += ", \"max\": " + jsonNumber(*check.max);
  if (check.minDurationSeconds > 0) {
    out += ", \"min_duration_s\": " + jsonNumber(check.minDurationSeconds);
  }
  out += ", \"pass\": " + jsonPass(check.pass);
  if (!check.pass) out += ", \"reason\": " + jsonString(reasonKey(check.unmeasurable));
  return out + "}";
}

std::string optionalNumber(const std::optional<double>& value) {
  return value ? jsonNumber(*value) : "null";
}

}  // namespace

verdict::MeasuredValues measuredValues(const FileMeasurement& measurement) {
  using loudness::Quantity;
  const auto shown = [&](std::size_t index) {
    return static_cast<double>(
        loudness::shownValue(loudness::kAllQuantities[index], measurement.levels[index]));
  };
  static_assert(loudness::kAllQuantities[0] == Quantity::Integrated &&
                loudness::kAllQuantities[3] == Quantity::Range &&
                loudness::kAllQuantities[4] == Quantity::SamplePeak &&
                loudness::kAllQuantities[5] == Quantity::TruePeak);
  verdict::MeasuredValues values;
  values.integratedLufs = shown(0);
  values.loudnessRangeLu = shown(3);
  values.samplePeakDbfs = shown(4);
  values.truePeakDbtp = shown(5);
  values.maxShortTermLufs = measurement.maxShortTerm;
  values.maxMomentaryLufs = measurement.maxMomentary;
  values.durationSeconds = measurement.durationSeconds;
  return values;
}

std::vector<verdict::Verdict> judgeAll(const std::vector<verdict::Specification>& chosen,
                                       const FileMeasurement& measurement) {
  std::vector<verdict::Verdict> verdicts;
  const verdict::MeasuredValues values = measuredValues(measurement);
  for (const auto& specification : chosen)
    verdicts.push_back(verdict::judge(specification, values));
  return verdicts;
}

std::string verdictLines(const std::vector<Verdict>& verdicts, std::string_view decimalSeparator) {
  std::string out;
  for (const Verdict& verdict : verdicts) {
    const std::string text = verdict.kind == verdict::Kind::Platform
                                 ? platformLine(verdict, decimalSeparator)
                                 : deliveryLine(verdict, decimalSeparator);
    out += "  " + verdict.specName + ": " + text + "\n";
  }
  return out;
}

std::string verdictsJson(const std::vector<Verdict>& verdicts) {
  if (verdicts.empty()) return {};
  std::string out = ", \"verdicts\": [";
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const Verdict& verdict = verdicts[i];
    out += (i == 0 ? "{" : ", {") + std::string("\"spec\": ") + jsonString(verdict.specId) +
           ", \"pass\": " + jsonPass(verdict.pass) + ", \"checks\": [";
    for (std::size_t c = 0; c < verdict.checks.size(); ++c) {
      out += (c == 0 ? "" : ", ") + checkJson(verdict.checks[c]);
    }
    out += "]";
    if (verdict.kind == verdict::Kind::Platform) {
      out += ", \"gain_db\": " + optionalNumber(verdict.gainDb) +
             ", \"playback_lufs\": " + optionalNumber(verdict.playbackLufs);
    }
    out += "}";
  }
  return out + "]";
}

std::string verdictCsvHeader(const std::vector<verdict::Specification>& chosen) {
  std::string out;
  for (const auto& specification : chosen) {
    out += specification.kind == verdict::Kind::Platform
               ? "," + specification.id + "_gain_db," + specification.id + "_playback_lufs"
               : "," + specification.id + "_verdict," + specification.id + "_failed_checks";
  }
  return out;
}

std::string verdictCsvCells(const std::vector<verdict::Specification>& chosen,
                            const std::vector<Verdict>& verdicts) {
  if (verdicts.size() != chosen.size()) return std::string(2 * chosen.size(), ',');
  std::string out;
  for (const Verdict& verdict : verdicts) {
    if (verdict.kind == verdict::Kind::Platform) {
      out += "," + (verdict.gainDb ? jsonNumber(*verdict.gainDb) : std::string()) + "," +
             (verdict.playbackLufs ? jsonNumber(*verdict.playbackLufs) : std::string());
      continue;
    }
    const std::string word = verdict.checks.empty()  ? ""
                             : verdict.pass == true  ? "pass"
                             : verdict.pass == false ? "fail"
                                                     : "not measurable";
    std::string failed;
    for (const Check& check : verdict.checks) {
      if (check.pass == false)
        failed += (failed.empty() ? "" : ";") + std::string(verdict::keyOf(check.quantity));
    }
    out += "," + word + "," + failed;
  }
  return out;
}

}  // namespace analyse
