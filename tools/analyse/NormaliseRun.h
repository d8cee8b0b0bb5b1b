// The normalised copies of a run (--normalise LUFS --out DIR): for each measured file, as its
// result is about to be written, the gain to the target (its album's with --album, lowered to
// meet the ceiling), the copy written (measure/NormalisedCopy.h) and measured again. plan() runs
// on the thread that receives the batch's results, write() on CopyQueue's workers.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "InputList.h"
#include "MeasureFile.h"
#include "Options.h"
#include "audio/measure/NormalisedCopy.h"

namespace analyse {

class NormaliseRun {
 public:
  explicit NormaliseRun(const Options& options);

  // Before anything is measured: the folder made when missing, each input's copy placed (a
  // file found in a folder walk under DIR/FOLDER/ as it lies under FOLDER, one named itself
  // in DIR), and a place that is an input's own folder refused without --suffix. The words
  // of the refusal, or none.
  std::optional<std::string> checkFolder(const std::vector<Input>& inputs);

  // What a measured file's copy will be: its gain and its name, decided in input order on the
  // run's main thread, so that two inputs never share a name whatever order the copies end
  // in. A copy that cannot be made (silence, a name taken) has its error in result.copy and
  // nothing to write.
  struct Plan {
    bool write = false;
    measure::CopyRequest request;
    bool reencode = false;  // a lossy source in its own format
    std::string extension;  // the copy's, with its dot
  };
  Plan plan(const std::string& path, FileMeasurement& result);
  // Writes and measures a planned copy and puts what came of it in result.copy. Any thread,
  // several at once.
  void write(const Plan& plan, FileMeasurement& result) const;

 private:
  const double targetLufs_;
  const double ceilingDbtp_;
  const Options::CopyKind kind_;
  const std::string folder_;
  const std::string suffix_;
  std::map<std::string, std::string> folderOf_;  // each input's copy's folder
  std::set<std::string> claimed_;  // the copies' paths so far: two inputs never share one
  std::set<std::pair<dev_t, ino_t>> inputFiles_;  // every input's file: no copy replaces one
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
