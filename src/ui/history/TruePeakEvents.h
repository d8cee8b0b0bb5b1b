// The moments the true peak passes a ceiling, found in a history's per-step true peaks: each a
// run of consecutive steps above it. Plain numbers, no Qt. UI thread.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace history {

// dBTP: EBU R 128's ceiling, the one used when no delivery specification names another.
constexpr double kDefaultTruePeakCeiling = -1.0;

struct TruePeakEvent {
  double startSeconds = 0.0;  // where its first step starts
  double endSeconds = 0.0;    // where its last step ends
  float peakDb = 0.0f;        // dBTP, the highest of its steps
  bool operator==(const TruePeakEvent&) const = default;
};

// The runs of steps whose true peak (dBTP; entry i is the step from i * stepSeconds to
// (i + 1) * stepSeconds) lies above ceilingDb, in time order. A peak exactly on the ceiling
// passes, as a value on a delivery limit does; a step that is not a number is not above.
std::vector<TruePeakEvent> truePeakEvents(const std::vector<float>& truePeakDb, double stepSeconds,
                                          double ceilingDb);

// The index of the first event that starts after seconds (more than half a step after, so
// that the event playback was just moved to is passed over), wrapping round to the first
// after the last; empty when there is none. Empty seconds (nothing plays): the first.
std::optional<std::size_t> nextEvent(const std::vector<TruePeakEvent>& events,
                                     std::optional<double> seconds, double stepSeconds);

}  // namespace history
