// The verdict on one file's measured values against one specification: each limit checked,
// pass or fail overall, and for a platform the gain its player applies. Pure functions.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/verdict/Specification.h"

namespace verdict {

// A file's values as measured. NaN means "not known"; negative infinity is a value for the
// peaks (digital silence) but means "no block loud enough to count" for the loudness values.
struct MeasuredValues {
  static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  double integratedLufs = kUnknown;
  double maxShortTermLufs = kUnknown;
  double maxMomentaryLufs = kUnknown;
  double loudnessRangeLu = kUnknown;
  double truePeakDbtp = kUnknown;
  double samplePeakDbfs = kUnknown;
  double durationSeconds = kUnknown;

  double valueOf(Quantity quantity) const;
};

// Why a check could not be made.
enum class Unmeasurable {
  None,
  NoValue,        // the value is unknown, or no block was loud enough (silence, too short)
  TooShort,       // the file is shorter than the limit's minimum length
  UnknownLength,  // the limit needs a length and the file's is unknown
};

struct Check {
  Quantity quantity = Quantity::Integrated;
  double measured = MeasuredValues::kUnknown;
  std::optional<double> min;
  std::optional<double> max;
  double minDurationSeconds = 0.0;
  // True on or within the bounds, false outside them, empty when not measurable.
  std::optional<bool> pass;
  Unmeasurable unmeasurable = Unmeasurable::None;
};

struct Verdict {
  std::string specId;
  std::string specName;
  Kind kind = Kind::Delivery;
  // False when any check fails; else empty when any check could not be made or there was
  // none to make; else true.
  std::optional<bool> pass;
  std::vector<Check> checks;  // one per limit, in the order the delivery document lists them
  // Platforms: the gain the player applies (dB) and the loudness then heard (LUFS); empty
  // when the platform's rule is unknown or the file has no integrated loudness.
  PlaybackRule rule = PlaybackRule::Unknown;
  std::optional<double> gainDb;
  std::optional<double> playbackLufs;
};

// One limit against the values.
Check check(const Limit& limit, const MeasuredValues& values);

// The gain a platform applies to a file of these values: down to the reference always; up
// to it only by the rule, and no further than the peak ceiling allows. Empty when the rule is
// unknown or the integrated loudness (or, when the gain is limited by the peaks, the true
// peak) is not measured.
std::optional<double> playbackGain(const Playback& playback, const MeasuredValues& values);

Verdict judge(const Specification& specification, const MeasuredValues& values);

}  // namespace verdict
