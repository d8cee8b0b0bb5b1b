#include "ui/history/HistoryCsv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace history {

namespace {

// Fixed-point text of value, locale-independent (std::to_chars); nothing for a value that
// is not finite.
void AppendFixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) return;
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

double EntryOf(const std::vector<float>& levels, std::size_t index) {
  return index < levels.size() ? levels[index] : -std::numeric_limits<double>::infinity();
}

}  // namespace

std::string HistoryCsv(const HistoryFeed& feed) {
  const std::size_t rows = std::max(feed.momentary.size(), feed.shortTerm.size());
  std::string out = "time_s,momentary_lufs,short_term_lufs\n";
  out.reserve(out.size() + rows * 24);
  for (std::size_t i = 0; i < rows; ++i) {
    AppendFixed(out, static_cast<double>(i + 1) * feed.stepSeconds, 3);
    out += ',';
    AppendFixed(out, EntryOf(feed.momentary, i), 2);
    out += ',';
    AppendFixed(out, EntryOf(feed.shortTerm, i), 2);
    out += '\n';
  }
  return out;
}

}  // namespace history
