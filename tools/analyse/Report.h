// What the analyser prints for one file, in each output format. Pure formatting: the
// fields come from ResultFields.h, in its order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "MeasureFile.h"
#include "audio/verdict/Specification.h"

namespace analyse {

// The file name, then one line per field with the window's caption, one decimal with the
// given decimal separator, and the unit. Ends with a newline.
std::string textBlock(const std::string& path, const FileMeasurement& measurement,
                      std::string_view decimalSeparator);

// {"file": ..., "integrated_lufs": x, ..., "decode_errors": n, "damaged_seconds": x} (and the
// album's values of AlbumReport.h for a file in an album) with two
// decimals and a point, negative infinity (and anything else that is not a finite number) as
// null; or {"file": ..., "error": ..., "code": n} for a file that was not measured. No
// trailing newline.
std::string jsonObject(const std::string& path, const FileMeasurement& measurement);

// A JSON string literal, quotes included. Valid UTF-8 is kept as it is; in text that is not
// valid UTF-8 (a file name in another encoding) the bad bytes become \ufffd and every other
// character outside ASCII is escaped as \uXXXX.
std::string jsonString(std::string_view text);

// A number as every JSON number and CSV cell of the analyser: two decimals and a point,
// "null" when value is not a finite number.
std::string jsonNumber(double value);

// The columns a run's options add at the end of each CSV row: the album's (--album,
// AlbumReport.h), the normalised copy's (--normalise, NormaliseRun.h) and the tags' (--tag,
// TagReport.h).
struct CsvExtras {
  bool album = false;
  bool copy = false;
  bool tags = false;  // --tag: TagReport.h's columns, after the others
};

// A CSV cell: text as it is, or quoted as RFC 4180 says when it holds a comma, quote, CR or LF.
std::string csvCell(std::string_view text);

// The CSV header: file, the fields' keys, error, code, decode_errors, damaged_seconds, then the
// columns of the chosen specifications (VerdictReport.h). Ends with CR LF.
// With extras, their columns at the end.
std::string csvHeader(const std::vector<verdict::Specification>& chosen = {},
                      CsvExtras extras = {});

// One CSV row of the same columns: numbers with two decimals and a point, an empty cell for
// "none"; error and code empty for a measured file, the numbers (the damage too) empty for a
// failed one.
// Quoted as RFC 4180 says (a cell holding a comma, quote, CR or LF is quoted and its quotes
// doubled). Ends with CR LF. File names are written as their bytes.
std::string csvRow(const std::string& path, const FileMeasurement& measurement,
                   const std::vector<verdict::Specification>& chosen = {}, CsvExtras extras = {});

// The warning for a measured file with damaged audio, for standard error: "vellacor-analyse:
// PATH: warning: damaged audio: N frames (S s) skipped", S with two decimals and a point. No
// trailing newline.
std::string damageWarning(const std::string& path, const FileMeasurement& measurement);

}  // namespace analyse
