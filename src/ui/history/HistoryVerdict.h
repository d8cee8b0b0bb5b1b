// A delivery specification's verdict on what the history window shows, and what it adds to the
// graph: the integrated tolerance band, the peak ceiling, and the stretches of the history above
// its short-term or momentary maximum. Plain values from the feed; no widget. UI thread.
#pragma once

#include <vector>

#include "audio/verdict/Specification.h"
#include "audio/verdict/Verdict.h"
#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryFeed.h"

namespace history {

// The values the verdict judges, from the feed: unknown (NaN) where the load found none.
verdict::MeasuredValues measuredValuesOf(const HistoryFeed& feed);

// Whether a load measured the feed's file: a value of it is known (a silent file's are -inf).
// A feed made while measuring, before any load, or for a file that could not be opened has
// none, and a verdict on it would read as one on a silent file.
bool hasMeasurement(const HistoryFeed& feed);

// The stretches where levels (LUFS, entry i the window ending at step i + 1) lie above
// limitLufs: each entry above marks the step it closes, from i to i + 1 steps, and the steps
// of a run join into one stretch. A level exactly on the limit keeps it, as the verdict says.
std::vector<TimeSpan> stretchesAbove(const std::vector<float>& levels, double stepSeconds,
                                     double limitLufs);

// What the graph draws for verdict, made from specification on feed, beside the target line
// at targetLufs: the integrated limit as a band (or a line at its one bound), the true-peak
// ceiling (else the sample-peak one), and the stretches above a short-term or momentary
// maximum that could be checked.
HistoryDecorations decorationsFor(const verdict::Specification& specification,
                                  const verdict::Verdict& verdict, const HistoryFeed& feed,
                                  double targetLufs);

}  // namespace history
