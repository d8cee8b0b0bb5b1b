// The files a folder walk passes over, and the folders named by the user that turned out to
// hold no audio. Results are handed over in input order, so a walk's files come together and
// its last one tells whether the folder held any audio. Used from the run's main thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AudioLooks.h"
#include "InputList.h"
#include "MeasureFile.h"

namespace analyse {

// True for a file found by looking through a folder (not named by the user) that the engine
// refused and that is not audio by its name nor (unless the engine found it held no audio
// stream) by its content: such a file is passed over, not reported.
bool plainlyNotAudio(const std::string& path, const FileMeasurement& result,
                     AudioSignature& signature);

class FolderTally {
 public:
  // inputs: the run's, in order (kept by reference). foldersWithDone: the walked folders
  // some of whose files were left out as done (--skip-done): they hold audio.
  FolderTally(const std::vector<Input>& inputs, std::set<std::string> foldersWithDone);

  struct Verdict {
    bool passOver = false;  // found in a walk and plainly not audio: not reported
    // Set when this input ended the walk of a folder in which nothing was reported.
    std::optional<std::string> folderWithoutAudio;
  };
  // The input at index, whose result is handed over now (every input once, in order).
  Verdict handOver(std::size_t index, const FileMeasurement& result);

  std::size_t passedOver() const { return passedOver_; }

 private:
  const std::vector<Input>& inputs_;
  std::set<std::string> foldersWithAudio_;
  AudioSignature signature_;
  std::size_t passedOver_ = 0;
};

}  // namespace analyse
