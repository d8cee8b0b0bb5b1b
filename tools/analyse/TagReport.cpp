/*
 * Formats one file's tagging outcome as a JSON fragment, CSV cells, text lines or a warning. The
 * functions keep no state and write nothing themselves; they return strings for the caller to
 * place. The JSON fragment and the CSV parts start with a comma because they continue an object or
 * row already begun. An absent outcome means that tagging has nothing to say of the file, which
 * differs from a skipped or failed one.
 */
#include "TagReport.h"

#include "Report.h"

#include <cmath>

namespace analyse {

namespace {

using Status = tags::TagOutcome::Status;

// These words appear in both the JSON and the CSV, so changing one changes what readers of either
// format must match.
const char* statusWord(Status status) {
  switch (status) {
    case Status::Written: return "written";
    case Status::DryRun: return "dry_run";
    case Status::Skipped: return "skipped";
    case Status::Failed: return "failed";
  }
  return "";
}

std::string entriesJson(const std::vector<tags::TagEntry>& entries) {
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += (i == 0 ? "" : ", ") + jsonString(entries[i].key) + ": " + jsonString(entries[i].value);
  }
  return out + "}";
}

std::string entriesText(const std::vector<tags::TagEntry>& entries) {
  if (entries.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += (i == 0 ? "" : ", ") + entries[i].key + " " + entries[i].value;
  }
  return out;
}

// The value of key among entries, its unit (" dB") taken off; empty when absent.
std::string number(const std::vector<tags::TagEntry>& entries, const char* key) {
  // The first entry with the key wins. "+2.00 dB" is cut at its space to "+2.00"; a value without
  // a space, such as an R128 integer, comes back whole.
  for (const tags::TagEntry& entry : entries) {
    if (entry.key != key) continue;
    const std::string& value = entry.value;
    const std::size_t unit = value.find(' ');
    return unit == std::string::npos ? value : value.substr(0, unit);
  }
  return {};
}

// True when either gain was lowered, so a "yes" may come from the album gain alone.
bool limited(const tags::TagOutcome& outcome) {
  return (outcome.trackGain && outcome.trackGain->limited) ||
         (outcome.albumGain && outcome.albumGain->limited);
}

std::string optionalInteger(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string tagsJson(const std::optional<tags::TagOutcome>& outcome) {
  if (!outcome) return {};
  std::string out = ", \"tags\": {\"status\": " + jsonString(statusWord(outcome->status));
  if (!outcome->reason.empty()) out += ", \"reason\": " + jsonString(outcome->reason);
  if (outcome->container) {
    out += ", \"format\": " + jsonString(tags::containerName(*outcome->container));
  }
  // A skipped file shows its present tags even when there are none, as an empty object; other
  // outcomes show them only once the container is known.
  if (outcome->status == Status::Skipped || outcome->container) {
    out += ", \"present\": " + entriesJson(outcome->present);
  }
  if (!outcome->values.empty()) {
    out += ", \"values\": " + entriesJson(outcome->values);
    // A missing gain is passed as NaN so that its key still appears beside the values.
    out += ", \"track_gain_db\": " + jsonNumber(outcome->trackGain ? outcome->trackGain->db : NAN);
    out += ", \"album_gain_db\": " + jsonNumber(outcome->albumGain ? outcome->albumGain->db : NAN);
    out += std::string(", \"gain_limited\": ") + (limited(*outcome) ? "true" : "false");
  }
  if (outcome->opusHeaderBefore) {
    // Without a new header gain the old one is repeated, so before and after read the same when
    // nothing changed.
    out += ", \"opus_header_gain_before\": " + optionalInteger(outcome->opusHeaderBefore) +
           ", \"opus_header_gain_after\": " +
           optionalInteger(outcome->opusHeaderAfter ? outcome->opusHeaderAfter
                                                    : outcome->opusHeaderBefore);
  }
  return out + "}";
}

// The column order here must match the order in which tagCsvCells appends its cells.
std::string tagCsvHeader() {
  return ",tags,tags_reason,replaygain_track_gain_db,replaygain_track_peak,"
         "replaygain_album_gain_db,replaygain_album_peak,r128_track_gain,r128_album_gain,"
         "opus_header_gain,gain_limited";
}

std::string tagCsvCells(const std::optional<tags::TagOutcome>& outcome) {
  if (!outcome) return ",,,,,,,,,";
  const auto& values = outcome->values;
  // The second comma already opens the reason cell, which stays empty when there is no reason.
  std::string out = std::string(",") + statusWord(outcome->status) + ",";
  // The reason may hold a comma: quoted as RFC 4180 says.
  if (!outcome->reason.empty()) {
    std::string quoted = "\"";
    // A quote inside the reason is doubled: say "no" becomes "say ""no""" once enclosed.
    for (const char c : outcome->reason)
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += quoted + "\"";
  }
  // Keys absent from values still add their comma, so later cells stay under their headings; a
  // file normally fills only some of these six.
  for (const char* key : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                          "REPLAYGAIN_ALBUM_PEAK", "R128_TRACK_GAIN", "R128_ALBUM_GAIN"}) {
    out += "," + number(values, key);
  }
  out += ",";
  if (outcome->opusHeaderAfter)
    out += std::to_string(*outcome->opusHeaderAfter);
  else if (outcome->opusHeaderBefore)
    out += std::to_string(*outcome->opusHeaderBefore);
  // Without new values there is no gain to speak of, so the cell is empty instead of "no".
  out += values.empty() ? "," : (limited(*outcome) ? ",yes" : ",no");
  return out;
}

std::string tagLines(const std::optional<tags::TagOutcome>& outcome) {
  if (!outcome) return {};
  const std::string lowered = limited(*outcome) ? " (gain lowered for --max-peak)" : "";
  std::string header;
  if (outcome->opusHeaderAfter) {
    // Reads opusHeaderBefore without testing it: an outcome that sets the after value must set the
    // before value too. In Q7.8 a step of 256 is 1 dB, so "0 -> 512" raises the gain by 2 dB.
    header = "; Opus header gain " + std::to_string(*outcome->opusHeaderBefore) + " -> " +
             std::to_string(*outcome->opusHeaderAfter) + " (Q7.8)";
  }
  switch (outcome->status) {
    case Status::Written:
      return "  Tags written: " + entriesText(outcome->values) + header + lowered + "\n";
    case Status::DryRun:
      return "  Tags present: " + entriesText(outcome->present) + "\n" +
             "  Tags to write (dry run): " + entriesText(outcome->values) + header + lowered + "\n";
    case Status::Skipped:
      return "  Tags skipped: " + outcome->reason +
             (outcome->present.empty() ? "" : "; present: " + entriesText(outcome->present)) + "\n";
    case Status::Failed: return "  Tags not written: " + outcome->reason + "\n";
  }
  return {};
}

// Looks only at the reason, not the status, so the caller must pass it failed outcomes only.
std::string tagFailureWarning(const std::string& path, const tags::TagOutcome& outcome) {
  return "vellacor-analyse: " + path + ": tags not written: " + outcome.reason;
}

}  // namespace analyse
