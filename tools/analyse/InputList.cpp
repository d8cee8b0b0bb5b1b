#include "InputList.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FolderWalk.h"
#include "LineReader.h"

namespace analyse {

namespace {

// A path longer than the system's PATH_MAX cannot be opened whole: a longer line is no path.
constexpr std::size_t kMaxListedPath = 4096;

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void addPath(const std::string& path, std::vector<Input>& inputs) {
  if (!isFolder(path)) {
    inputs.push_back({path, true, {}, {}});
    return;
  }
  FolderContents contents = filesUnder(path);
  if (contents.files.empty() && contents.unreadableFolders.empty()) {
    inputs.push_back({path, true, "no audio files in " + path, {}});
    return;
  }
  for (auto& [folder, reason] : contents.unreadableFolders) {
    inputs.push_back({std::move(folder), true, std::move(reason), path});
  }
  for (auto& file : contents.files) inputs.push_back({std::move(file), false, {}, path});
}

// The entries of a list file ("-": standard input), read as a stream; a list that cannot be
// read in full becomes a failure naming it and the line, after the entries before it.
void addList(const std::string& listPath, bool nulSeparated, std::vector<Input>& inputs) {
  const bool fromStdin = listPath == "-";
  std::FILE* file = fromStdin ? stdin : std::fopen(listPath.c_str(), "rb");
  if (file == nullptr) {
    inputs.push_back(
        {listPath, true, std::string("cannot open the list: ") + std::strerror(errno), {}});
    return;
  }
  LineReader reader(file, nulSeparated ? '\0' : '\n', kMaxListedPath);
  std::string entry;
  LineReader::Status status;
  while ((status = reader.next(entry)) == LineReader::Status::Line) {
    if (!entry.empty()) addPath(entry, inputs);
  }
  if (status != LineReader::Status::End) {
    inputs.push_back({listPath, true, "cannot read the list: " + reader.problem(), {}});
  }
  if (!fromStdin) std::fclose(file);
}

}  // namespace

std::vector<Input> collectInputs(const std::vector<InputSource>& sources, bool nulSeparated) {
  std::vector<Input> inputs;
  for (const InputSource& source : sources) {
    if (source.kind == InputSource::Kind::Path) {
      addPath(source.path, inputs);
    } else {
      addList(source.path, nulSeparated, inputs);
    }
  }
  return inputs;
}

}  // namespace analyse
