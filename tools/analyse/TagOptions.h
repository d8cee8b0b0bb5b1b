// The command line's tag options (--tag and those that shape the tags), taken apart from the
// rest of the options so that Options.cpp only hands them over. The reference level is the
// run's --reference (Options.h), which album gains lead to as well.
#pragma once

#include <optional>
#include <string>

#include "tags/TagJob.h"

namespace analyse {

struct TagChoice {
  bool tag = false;         // --tag: write the loudness tags
  bool skipTagged = false;  // --skip-tagged: leave out files that carry complete tags
  tags::TagSettings settings;
};

// getopt_long's codes of the tag options, above every other option's.
enum TagOptionCode : int {
  kTagOptionFirst = 512,
  kTag = kTagOptionFirst,
  kPeak,
  kMaxPeak,
  kDryRun,
  kSkipTagged,
  kKeepMtime,
  kTagCase,
  kId3v23,
  kOpusHeaderGain,
  kTagOptionEnd,
};

inline bool isTagOption(int code) { return code >= kTagOptionFirst && code < kTagOptionEnd; }

// Takes one tag option's effect into choice; the usage error's words when value is refused.
std::optional<std::string> applyTagOption(int code, const char* value, TagChoice& choice);

// After every option is read: the words of a usage error when the tag options do not fit
// together (--dry-run without --tag, ...).
std::optional<std::string> checkTagChoice(const TagChoice& choice);

// The words for a tag option given without its value.
std::string missingTagValue(int code);

}  // namespace analyse
