// What the analyser prints for one file: a text block, or one object of the JSON array.
#pragma once

#include <string>
#include <string_view>

#include "MeasureFile.h"

namespace analyse {

// The file name, then one line per value with the window's caption, one decimal with the
// given decimal separator, and the unit. Ends with a newline.
std::string textBlock(const std::string& path, const FileMeasurement& measurement,
                      std::string_view decimalSeparator);

// {"file": ..., "integrated_lufs": x, ...} with two decimals and a point, negative infinity
// (and anything else that is not a finite number) as null; or {"file": ..., "error": ...,
// "code": n} for a file that was not measured. No trailing newline.
std::string jsonObject(const std::string& path, const FileMeasurement& measurement);

// A JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace analyse
