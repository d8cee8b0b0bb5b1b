// What --tag did with one file, in each output format, beside the measured values Report.h
// writes. Pure formatting, like Report.h.
#pragma once

#include <string>

#include "MeasureFile.h"

namespace analyse {

// ", \"tags\": {...}" for a JSON object: "status" ("written", "dry_run", "skipped",
// "failed"), "reason" when skipped or failed, "format", "present" and "values" (the tags
// before and the new ones, name to text), "track_gain_db", "album_gain_db" and
// "gain_limited" (lowered for --max-peak), the Opus header gain before and after (Q7.8
// integers). Empty without an outcome.
std::string tagsJson(const std::optional<tags::TagOutcome>& outcome);

// The CSV columns of --tag, each beginning with a comma.
std::string tagCsvHeader();

// Their cells for one file: the status, the reason, the gains and peaks as written (dB and
// linear numbers; Q7.8 integers for Opus's R128 tags and header), "yes" where the gain was
// lowered for --max-peak. Empty cells without an outcome.
std::string tagCsvCells(const std::optional<tags::TagOutcome>& outcome);

// The text block's line: "  Tags written: REPLAYGAIN_TRACK_GAIN +2.00 dB, ...", the present
// tags first in a dry run, "(gain lowered for --max-peak)" when limited. Ends with
// a newline; empty without an outcome.
std::string tagLines(const std::optional<tags::TagOutcome>& outcome);

// For standard error when tags could not be written: "vellacor-analyse: PATH: tags not
// written: REASON". No trailing newline.
std::string tagFailureWarning(const std::string& path, const tags::TagOutcome& outcome);

}  // namespace analyse
