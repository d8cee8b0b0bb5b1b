// What the PDF report says of a live measurement: the facts of a file's report (report::
// FileReport) taken from the live window's feed, so that the values, the graph and the
// verdict saved are those of one refresh. The source stands in the file's place, the seconds
// measured in its length's; a live source has no size on disk. Plain values, no Qt. UI thread.
#pragma once

#include <string>

#include "report/FileReport.h"
#include "ui/history/HistoryFeed.h"

namespace live {

// The report's facts of feed, measured from source (the device's description, UTF-8) at
// rateHz with channels (0 for either when unknown): the values shown (the last momentary and
// short-term levels among them), the maxima and the peak-to-loudness ratio; no history and no
// verdict (history::windowReport adds those).
report::FileReport liveReportFacts(const history::HistoryFeed& feed, const std::string& source,
                                   unsigned rateHz, unsigned channels);

}  // namespace live
