// The normalised copies of a run (--normalise LUFS --out DIR): for each measured file, as its
// result is about to be written, the gain to the target (its album's with --album, lowered to
// meet the ceiling), the copy written (NormalisedCopy.h) and measured again. Used from the
// thread that receives the batch's results; the copies are written one at a time, each copy's
// measurement on every processor the run may use.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "InputList.h"
#include "MeasureFile.h"
#include "NormalisedCopy.h"
#include "Options.h"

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
  const CopyFormat format_;
  const std::string folder_;
  const std::string suffix_;
  const unsigned threads_;
  std::set<std::string> written_;  // the copies' paths so far: two inputs never share one
};

// ", \"copy\": {...}" for a file's JSON object; empty without a copy.
std::string copyJson(const FileMeasurement& measurement);
// The copy's lines for a file's text block; empty without a copy.
std::string copyText(const FileMeasurement& measurement, std::string_view decimalSeparator);

}  // namespace analyse
