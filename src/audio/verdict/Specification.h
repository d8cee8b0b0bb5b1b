// A delivery specification or a playback platform, as read from a specifications file
// (data/specifications.json and the user's own files of the same form). Plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/verdict/Quantity.h"

namespace verdict {

// The bounds one quantity must keep. At least one of min and max is set; a file's value
// exactly on a bound keeps it.
struct Limit {
  Quantity quantity = Quantity::Integrated;
  std::optional<double> target;  // as the document states it, when it gives a target
  std::optional<double> min;
  std::optional<double> max;
  // The shortest programme, in seconds, for which the value counts; 0 when any length does.
  double minDurationSeconds = 0.0;
  std::string source;  // where the figure comes from
};

enum class Kind {
  Delivery,  // a file is accepted or rejected
  Platform,  // a player turns the file up or down to its reference
};

enum class PlaybackRule {
  Unknown,    // the platform's rule was not found: its gain is not given
  DownOnly,   // louder files are turned down, quieter ones left as they are
  UpAndDown,  // both, quieter files up only as far as the peak ceiling allows
};

struct Playback {
  double referenceLufs = 0.0;
  PlaybackRule rule = PlaybackRule::Unknown;
  // The true peak (dBTP) a file turned up may reach; none when the platform does not limit
  // the gain by the peaks (it limits the signal itself, say).
  std::optional<double> peakCeilingDbtp;
  std::string source;
};

struct Specification {
  std::string id;    // e.g. "ebu-r128"
  std::string name;  // e.g. "EBU R 128"
  Kind kind = Kind::Delivery;
  std::string document;
  std::string version;
  std::optional<int> year;
  std::string link;
  std::string note;
  std::vector<Limit> limits;         // in kAllQuantities order, at most one per quantity
  std::optional<Playback> playback;  // set for platforms only
};

}  // namespace verdict
