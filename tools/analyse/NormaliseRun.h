// The normalised copies of a run (--normalise LUFS --out DIR): for each measured file, as its
// result is about to be written, the gain to the target (its album's with --album, lowered to
// meet the ceiling), the copy written (measure/NormalisedCopy.h) and measured again. Used from the
// thread that receives the batch's results; the copies are written one at a time, each copy's
// measurement on every processor the run may use.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "InputList.h"
#include "MeasureFile.h"
#include "Options.h"
#include "audio/measure/NormalisedCopy.h"

namespace analyse {

class NormaliseRun {
 public:
  explicit NormaliseRun(const Options& options);

  // Before anything is measured: the folder made when missing, and refused when it is an
  // input's folder without --suffix. The words of the refusal, or none.
  std::optional<std::string> checkFolder(const std::vector<Input>& inputs);

  // Writes the copy of a measured file and puts what came of it in result.copy.
  void apply(const std::string& path, FileMeasurement& result);

 private:
  const double targetLufs_;
  const double ceilingDbtp_;
  const Options::CopyKind kind_;
  const std::string folder_;
  const std::string suffix_;
  const unsigned threads_;
  std::set<std::string> written_;  // the copies' paths so far: two inputs never share one
};

// ", \"copy\": {...}" for a file's JSON object; empty without a copy.
std::string copyJson(const FileMeasurement& measurement);
// The CSV columns of --normalise, each beginning with a comma: copy_file, copy_gain_db,
// copy_limited_by_ceiling, copy_integrated_lufs, copy_true_peak_dbtp, copy_error; and their
// cells for one file (empty without a copy, the numbers empty for a copy not written).
std::string copyCsvHeader();
std::string copyCsvCells(const FileMeasurement& measurement);
// The copy's lines for a file's text block; empty without a copy.
std::string copyText(const FileMeasurement& measurement, std::string_view decimalSeparator);

}  // namespace analyse
