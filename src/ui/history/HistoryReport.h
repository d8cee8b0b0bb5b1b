// The history window's report ("Save report…"): the loaded file's facts, taken from its
// measurement when it loads, and the report made of them with the window's history and its
// chosen target or specification. UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/measure/Measurement.h"
#include "audio/verdict/Specification.h"
#include "audio/verdict/Verdict.h"
#include "report/FileReport.h"
#include "ui/history/HistoryFeed.h"

namespace history {

// What the report says of a file measured to its end: its name (UTF-8, as loaded), size,
// length (seconds), format, values and damage. No history and no verdicts: those are the
// window's at the time of saving.
std::shared_ptr<const report::FileReport> reportFacts(const measure::Measurement& measurement,
                                                      const std::string& fileName,
                                                      double lengthSeconds);

// The report of facts with feed's graph, marked as the window marks it: with the chosen
// specification (null: none) and the window's verdict on it, or with the target line at
// targetLufs.
report::FileReport windowReport(const report::FileReport& facts,
                                std::shared_ptr<const HistoryFeed> feed, double targetLufs,
                                const verdict::Specification* specification,
                                const std::optional<verdict::Verdict>& verdict);

}  // namespace history
