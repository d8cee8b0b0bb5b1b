// Loudness over time as CSV text, the one form the window's export and the analyser share:
// a header "time_s,momentary_lufs,short_term_lufs", then one row per 100 ms step. time_s is
// the end of the step's window in seconds with three decimals; the levels have two
// decimals; silence (negative infinity) leaves its cell empty. Always '.' as the decimal
// point, whatever the locale, and "\n" line ends.
#pragma once

#include <string>
#include <vector>

namespace measure {

// stepSeconds: one step's length; entry i of either list is the window ending at step i + 1.
// A list shorter than the other leaves its cells empty.
std::string timelineCsv(double stepSeconds, const std::vector<float>& momentary,
                        const std::vector<float>& shortTerm);

}  // namespace measure
