// What the live meter's graph and exports show, as the history window's feed: the running
// history and values of a live measurement, made afresh at each refresh (a feed is made once
// and then only read). Qt-free.
#pragma once

#include <memory>
#include <string>

#include "audio/measure/LiveMeasurement.h"
#include "ui/history/HistoryFeed.h"

namespace live {

// The time axis' length for seconds measured: the first of 30 s, 1, 2, 5, 10, 15, 30 min,
// 1, 2, 3, 6, 12, 24 h (then whole days) that holds them, so the curve grows from the left
// across the plot and the axis widens a step at a time, not at every refresh.
double axisSeconds(double measuredSeconds);

// The whole time axis when the graph shows the latest spanSeconds (0: the whole measurement,
// axisSeconds): the span itself until that much is measured, so the curve grows from the left
// across it, then exactly what is measured, so the latest sound stands at the right edge of a
// span that scrolls on (seconds).
double axisSeconds(double measuredSeconds, double spanSeconds);

// The seconds feed's history holds (its entries times their step).
double historySeconds(const history::HistoryFeed& feed);

// The feed of live, named name (the device's description, for the title and the exports'
// names): the momentary and short-term history with the filters' tail in silence cut to
// -inf as for a file, the integrated level, the range band and range, the maxima, the two
// peaks and the seconds measured, its time axis as long as axisSeconds(measured,
// spanSeconds). An empty feed with reason when nothing is measured yet.
std::shared_ptr<history::HistoryFeed> liveFeed(const measure::LiveMeasurement& live,
                                               const std::string& name, double spanSeconds);

}  // namespace live
