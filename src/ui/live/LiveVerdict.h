// The live meter's verdict line: what the chosen delivery specification says of the sound measured
// so far, with the running value of each of its checks. A live measurement never ends while the
// window shows it, so the line never gives a final pass: "EBU R 128 so far: within its
// limits: integrated loudness -23.1 LUFS, true peak -3.2 dBTP", "... so far: FAIL: true peak
// -0.3 dBTP > -1.0, ...", "... so far: not measurable yet: integrated loudness (no value
// yet), ...". Pure formatting, no Qt.
#pragma once

#include <string>
#include <string_view>

#include "audio/verdict/Verdict.h"

namespace live {

// verdict's line, numbers with one decimal and decimalSeparator for the point.
std::string liveVerdictLine(const verdict::Verdict& verdict, std::string_view decimalSeparator);

}  // namespace live
