// A verdict in words, the same for the analyser's text output and the history window's
// verdict line: "PASS", "FAIL: true peak -0.3 dBTP > -1.0", "NOT MEASURABLE: ...", or for a
// platform "gain +4.0 dB, plays at -16.0 LUFS". Pure formatting.
#pragma once

#include <string>
#include <string_view>

#include "audio/verdict/Verdict.h"

namespace verdict {

// What the verdict says, numbers with one decimal (more where one decimal would show a value
// equal to the bound it broke, -22.04 against -22.0) and decimalSeparator for the point.
std::string verdictText(const Verdict& verdict, std::string_view decimalSeparator);

// One check outside its bounds in words: "true peak -0.3 dBTP > -1.0".
std::string failedCheckText(const Check& check, std::string_view decimalSeparator);

// The delivery specification's name and its verdict: "EBU R 128: FAIL: true peak -0.3 dBTP > -1.0".
std::string verdictLine(const Verdict& verdict, std::string_view decimalSeparator);

}  // namespace verdict
