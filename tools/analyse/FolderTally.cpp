#include "FolderTally.h"

#include <utility>

#include "audio/BASS.h"

namespace analyse {

FolderTally::FolderTally(const std::vector<Input>& inputs, std::set<std::string> foldersWithDone)
    : inputs_(inputs), foldersWithAudio_(std::move(foldersWithDone)) {}

bool FolderTally::plainlyNotAudio(const Input& input, const FileMeasurement& result) {
  if (input.named || !isNotAudio(result) || hasAudioName(input.path)) return false;
  // The engine opened it and found no sound in it: its content is not audio (a video
  // without sound, say). Refused as a format, the content is asked of the file type.
  if (result.errorCode == BASS_ERROR_NOSTREAM) return true;
  return !signature_.looksLikeAudio(input.path);
}

FolderTally::Verdict FolderTally::handOver(std::size_t index, const FileMeasurement& result) {
  const Input& input = inputs_[index];
  Verdict verdict;
  verdict.passOver = plainlyNotAudio(input, result);
  if (verdict.passOver) ++passedOver_;
  if (input.walkedFrom.empty()) return verdict;
  if (!verdict.passOver) foldersWithAudio_.insert(input.walkedFrom);
  const bool lastOfWalk =
      index + 1 == inputs_.size() || inputs_[index + 1].walkedFrom != input.walkedFrom;
  if (lastOfWalk && !foldersWithAudio_.contains(input.walkedFrom)) {
    verdict.folderWithoutAudio = input.walkedFrom;
  }
  return verdict;
}

}  // namespace analyse
