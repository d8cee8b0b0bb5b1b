// The analyser's measured files as the report's plain values (report/FileReport.h): what
// --report hands the PDF writer. Qt-free; used on the run's main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "MeasureFile.h"
#include "audio/verdict/Specification.h"
#include "report/FileReport.h"

namespace analyse {

// The report of a measured file at path (as named), its verdicts already judged, with the
// graph of timeline (the measurement's, taken out of it by the caller). The graph marks the
// first chosen delivery specification (or -23 LUFS when none is chosen).
// The timeline a report's graph draws, from a measurement made with one: a copy when the
// results show it too (keepTimeline, --timeline), else taken out of measurement.
std::optional<measure::LoudnessHistory> timelineForReport(FileMeasurement& measurement,
                                                          bool keepTimeline);

report::FileReport fileReportOf(const std::string& path, const FileMeasurement& measurement,
                                std::optional<measure::LoudnessHistory> timeline,
                                const std::vector<verdict::Specification>& chosen);

}  // namespace analyse
