// The history as CSV text: a header "time_s,momentary_lufs,short_term_lufs", then one row per
// step. time_s is the end of the step's window in seconds with three decimals; the levels
// have two decimals; silence (-inf) leaves its cell empty. Always '.' as the decimal point,
// whatever the locale, and "\n" line ends. Qt-free.
#pragma once

#include <string>

#include "ui/history/HistoryFeed.h"

namespace history {

std::string historyCsv(const HistoryFeed& feed);

}  // namespace history
