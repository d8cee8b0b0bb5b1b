#include "FolderTally.h"

#include <utility>

#include "audio/BASS.h"

namespace analyse {

bool plainlyNotAudio(const std::string& path, const FileMeasurement& result,
                     AudioSignature& signature) {
  if (!isNotAudio(result) || hasAudioName(path)) return false;
  // The engine opened it and found no sound in it: its content is not audio (a video
  // without sound, say). Refused as a format, the content is asked of the file type.
  if (result.errorCode == BASS_ERROR_NOSTREAM) return true;
  return !signature.looksLikeAudio(path);
}

FolderTally::FolderTally(const std::vector<Input>& inputs, std::set<std::string> foldersWithDone)
    : inputs_(inputs), foldersWithAudio_(std::move(foldersWithDone)) {}

FolderTally::Verdict FolderTally::handOver(std::size_t index, const FileMeasurement& result) {
  const Input& input = inputs_[index];
  Verdict verdict;
  verdict.passOver = !input.named && plainlyNotAudio(input.path, result, signature_);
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
