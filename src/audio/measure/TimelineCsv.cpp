#include "TimelineCsv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace measure {

namespace {

// Fixed-point text of value, locale-independent (std::to_chars); nothing for a value that
// is not finite.
void appendFixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) return;
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

double entryOf(const std::vector<float>& levels, std::size_t index) {
  return index < levels.size() ? levels[index] : -std::numeric_limits<double>::infinity();
}

}  // namespace

std::string timelineCsv(double stepSeconds, const std::vector<float>& momentary,
                        const std::vector<float>& shortTerm) {
  const std::size_t rows = std::max(momentary.size(), shortTerm.size());
  std::string out = "time_s,momentary_lufs,short_term_lufs\n";
  out.reserve(out.size() + rows * 24);
  for (std::size_t i = 0; i < rows; ++i) {
    appendFixed(out, static_cast<double>(i + 1) * stepSeconds, 3);
    out += ',';
    appendFixed(out, entryOf(momentary, i), 2);
    out += ',';
    appendFixed(out, entryOf(shortTerm, i), 2);
    out += '\n';
  }
  return out;
}

}  // namespace measure
