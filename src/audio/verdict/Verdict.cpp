#include "audio/verdict/Verdict.h"

#include <algorithm>
#include <cmath>

namespace verdict {

namespace {

// Measured values come as floats from the meter, limits as decimals from a file: both are
// compared as floats, so a value shown as -22.8 meets a limit written -22.8.
bool atMost(double value, double bound) {
  return static_cast<float>(value) <= static_cast<float>(bound);
}

Unmeasurable whyNotMeasurable(const Limit& limit, double value, double durationSeconds) {
  if (std::isnan(value)) return Unmeasurable::NoValue;
  if (std::isinf(value) && (isLoudness(limit.quantity) || value > 0)) return Unmeasurable::NoValue;
  if (limit.quantity == Quantity::LoudnessRange && !std::isfinite(value)) {
    return Unmeasurable::NoValue;
  }
  if (limit.minDurationSeconds > 0) {
    if (std::isnan(durationSeconds)) return Unmeasurable::UnknownLength;
    if (!atMost(limit.minDurationSeconds, durationSeconds)) return Unmeasurable::TooShort;
  }
  return Unmeasurable::None;
}

std::optional<bool> overall(const std::vector<Check>& checks) {
  const auto failed = [](const Check& c) { return c.pass.has_value() && !*c.pass; };
  const auto unmeasured = [](const Check& c) { return !c.pass.has_value(); };
  if (std::any_of(checks.begin(), checks.end(), failed)) return false;
  if (checks.empty() || std::any_of(checks.begin(), checks.end(), unmeasured)) {
    return std::nullopt;
  }
  return true;
}

}  // namespace

double MeasuredValues::valueOf(Quantity quantity) const {
  switch (quantity) {
    case Quantity::Integrated: return integratedLufs;
    case Quantity::MaxShortTerm: return maxShortTermLufs;
    case Quantity::MaxMomentary: return maxMomentaryLufs;
    case Quantity::LoudnessRange: return loudnessRangeLu;
    case Quantity::TruePeak: return truePeakDbtp;
    case Quantity::SamplePeak: return samplePeakDbfs;
  }
  return kUnknown;
}

Check check(const Limit& limit, const MeasuredValues& values) {
  Check result;
  result.quantity = limit.quantity;
  result.measured = values.valueOf(limit.quantity);
  result.min = limit.min;
  result.max = limit.max;
  result.minDurationSeconds = limit.minDurationSeconds;
  result.unmeasurable = whyNotMeasurable(limit, result.measured, values.durationSeconds);
  if (result.unmeasurable != Unmeasurable::None) return result;
  const bool aboveMin = !limit.min || atMost(*limit.min, result.measured);
  const bool belowMax = !limit.max || atMost(result.measured, *limit.max);
  result.pass = aboveMin && belowMax;
  return result;
}

std::optional<double> playbackGain(const Playback& playback, const MeasuredValues& values) {
  if (playback.rule == PlaybackRule::Unknown || !std::isfinite(values.integratedLufs)) {
    return std::nullopt;
  }
  const double toReference = playback.referenceLufs - values.integratedLufs;
  if (toReference <= 0) return toReference;
  if (playback.rule == PlaybackRule::DownOnly) return 0.0;
  if (!playback.peakCeilingDbtp) return toReference;
  if (std::isnan(values.truePeakDbtp)) return std::nullopt;
  // A file already above the ceiling is not turned down for it: the rule only holds the
  // lift back.
  const double headroom = std::max(0.0, *playback.peakCeilingDbtp - values.truePeakDbtp);
  return std::min(toReference, headroom);
}

Verdict judge(const Specification& specification, const MeasuredValues& values) {
  Verdict verdict;
  verdict.specId = specification.id;
  verdict.specName = specification.name;
  verdict.kind = specification.kind;
  for (const Limit& limit : specification.limits) verdict.checks.push_back(check(limit, values));
  verdict.pass = overall(verdict.checks);
  if (specification.playback) {
    verdict.rule = specification.playback->rule;
    verdict.gainDb = playbackGain(*specification.playback, values);
    if (verdict.gainDb) verdict.playbackLufs = values.integratedLufs + *verdict.gainDb;
  }
  return verdict;
}

}  // namespace verdict
