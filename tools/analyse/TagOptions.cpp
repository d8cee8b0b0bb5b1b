/*
 * Turns the tag options of the command line into a TagChoice, or into the words of a usage error.
 * applyTagOption is called per option and changes the choice in place; checkTagChoice looks at the
 * finished choice, because --tag may come after the options that need it. In both, nullopt means
 * that nothing is wrong.
 */
#include "TagOptions.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace analyse {

namespace {

// The levels a peak ceiling may take, in LUFS or dB: beyond them a value is
// a typing slip, not a level.
constexpr double kLowestLevel = -70.0;
constexpr double kHighestLevel = 0.0;

// The whole text must be a number: "-1" passes, while "-1dB" is refused because parsing stops at
// the "d", and empty text fails outright. from_chars also takes "nan" and "inf", and a NaN would
// slip through both range comparisons, hence the isfinite test. The ends of the range, -70 and 0,
// are accepted.
std::optional<double> parseLevel(std::string_view text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value < kLowestLevel || value > kHighestLevel) return std::nullopt;
  return value;
}

}  // namespace

// value is read only for kMaxPeak, kPeak and kTagCase, where it must not be null; the other codes
// ignore it. A refused value leaves choice as it was.
std::optional<std::string> applyTagOption(int code, const char* value, TagChoice& choice) {
  tags::TagSettings& settings = choice.settings;
  switch (code) {
    case kTag: choice.tag = true; return std::nullopt;
    case kDryRun: settings.dryRun = true; return std::nullopt;
    case kSkipTagged: choice.skipTagged = true; return std::nullopt;
    case kKeepMtime: settings.keepTimes = true; return std::nullopt;
    case kId3v23: settings.id3v23 = true; return std::nullopt;
    case kOpusHeaderGain: settings.opusHeaderGain = true; return std::nullopt;
    case kMaxPeak:
      if (const auto level = parseLevel(value)) {
        settings.maxPeakDb = *level;
        return std::nullopt;
      }
      return "--max-peak takes a level in dB from -70 to 0, not '" + std::string(value) + "'";
    case kPeak:
      if (std::string_view(value) == "sample")
        settings.peak = tags::PeakKind::Sample;
      else if (std::string_view(value) == "true")
        settings.peak = tags::PeakKind::True;
      else
        return "--peak takes 'sample' or 'true', not '" + std::string(value) + "'";
      return std::nullopt;
    case kTagCase:
      if (std::string_view(value) == "upper")
        settings.nameCase = tags::NameCase::Upper;
      else if (std::string_view(value) == "lower")
        settings.nameCase = tags::NameCase::Lower;
      else
        return "--tag-case takes 'upper' or 'lower', not '" + std::string(value) + "'";
      return std::nullopt;
    default: return "unknown option";
  }
}

std::optional<std::string> checkTagChoice(const TagChoice& choice) {
  if (choice.tag) return std::nullopt;
  const tags::TagSettings defaults;
  const tags::TagSettings& given = choice.settings;
  // The peak kind is compared with that of default settings. The reference level is not looked at,
  // since --reference serves runs without --tag too.
  if (given.dryRun || choice.skipTagged || given.keepTimes || given.id3v23 ||
      given.opusHeaderGain || given.nameCase || given.maxPeakDb || given.peak != defaults.peak) {
    return "the tag options (--dry-run, --skip-tagged, --keep-mtime, --peak, --max-peak, "
           "--tag-case, --id3v2.3, --opus-header-gain) need --tag";
  }
  return std::nullopt;
}

// Names the three codes whose value applyTagOption reads; other codes get the general sentence.
std::string missingTagValue(int code) {
  switch (code) {
    case kPeak: return "--peak needs 'sample' or 'true'";
    case kMaxPeak: return "--max-peak needs a level in dB";
    case kTagCase: return "--tag-case needs 'upper' or 'lower'";
    default: return "an option needs a value";
  }
}

}  // namespace analyse
