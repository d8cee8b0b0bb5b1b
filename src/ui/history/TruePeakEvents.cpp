/*
 * Gathers per-step peaks into runs above a ceiling in one pass, and picks the run to jump to next
 * by a linear search that relies on their time order.
 */
#include "ui/history/TruePeakEvents.h"

#include <algorithm>

namespace history {

std::vector<TruePeakEvent> truePeakEvents(const std::vector<float>& truePeakDb, double stepSeconds,
                                          double ceilingDb) {
  std::vector<TruePeakEvent> events;
  bool inside = false;
  for (std::size_t i = 0; i < truePeakDb.size(); ++i) {
    const float peak = truePeakDb[i];
    // The negated test makes NaN end a run as a low peak does, so one such step splits a run in
    // two.
    if (!(peak > ceilingDb)) {
      inside = false;
      continue;
    }
    const double start = static_cast<double>(i) * stepSeconds;
    // A run opens with zero length; the lines below stretch it by its first step just as by later
    // ones.
    if (!inside) events.push_back({start, start, peak});
    inside = true;
    TruePeakEvent& event = events.back();
    event.endSeconds = start + stepSeconds;
    event.peakDb = std::max(event.peakDb, peak);
  }
  return events;
}

std::optional<std::size_t> nextEvent(const std::vector<TruePeakEvent>& events,
                                     std::optional<double> seconds, double stepSeconds) {
  if (events.empty()) return std::nullopt;
  if (!seconds) return 0;
  // With steps of 0.1 s and playback at 4.98 s, after is 5.03, so an event starting at 5.0 s is
  // passed over.
  const double after = *seconds + stepSeconds / 2.0;
  const auto next = std::find_if(events.begin(), events.end(),
                                 [&](const TruePeakEvent& e) { return e.startSeconds > after; });
  return next == events.end() ? 0 : static_cast<std::size_t>(next - events.begin());
}

}  // namespace history
