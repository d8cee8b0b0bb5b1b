// The verdicts on one file in each output format, beside the measured values Report.h writes.
// Pure formatting, like Report.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "MeasureFile.h"
#include "audio/verdict/Specification.h"
#include "audio/verdict/Verdict.h"

namespace analyse {

// The values a verdict judges, as the outputs show them (LUFS, LU, dB), from a measured file.
verdict::MeasuredValues measuredValues(const FileMeasurement& measurement);

// The file's verdicts against chosen, in its order.
std::vector<verdict::Verdict> judgeAll(const std::vector<verdict::Specification>& chosen,
                                       const FileMeasurement& measurement);

// One line per verdict, indented as the text block's lines, e.g. "  EBU R 128: PASS" or
// "  EBU R 128: FAIL: true peak -0.3 dBTP > -1.0" (verdict/VerdictText.h, as the window
// says it); numbers with one decimal and the given separator.
std::string verdictLines(const std::vector<verdict::Verdict>& verdicts,
                         std::string_view decimalSeparator);

// ", \"verdicts\": [...]" for a JSON object, numbers as the other JSON numbers; empty when
// there are no verdicts.
std::string verdictsJson(const std::vector<verdict::Verdict>& verdicts);

// The CSV columns of chosen, each beginning with a comma: "<id>_verdict" and
// "<id>_failed_checks" for a delivery specification, "<id>_gain_db" and "<id>_playback_lufs"
// for a platform.
std::string verdictCsvHeader(const std::vector<verdict::Specification>& chosen);

// The cells of those columns for one file: "pass", "fail" or "not measurable" (empty for a
// specification with nothing to check), and the failed quantities' keys joined by ';'; or the
// gain and the loudness heard. Empty cells for a file without verdicts (not measured).
std::string verdictCsvCells(const std::vector<verdict::Specification>& chosen,
                            const std::vector<verdict::Verdict>& verdicts);

}  // namespace analyse
