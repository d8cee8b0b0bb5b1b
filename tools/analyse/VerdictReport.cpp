#include "VerdictReport.h"

#include <cmath>

#include "Report.h"
#include "audio/LoudnessFormat.h"
#include "audio/verdict/VerdictText.h"

namespace analyse {

namespace {

using verdict::Check;
using verdict::Unmeasurable;
using verdict::Verdict;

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
    out += "  " + verdict::verdictLine(verdict, decimalSeparator) + "\n";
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
