#include "InputList.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FolderWalk.h"

namespace analyse {

namespace {

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void addPath(const std::string& path, std::vector<Input>& inputs) {
  if (!isFolder(path)) {
    inputs.push_back({path, true, {}});
    return;
  }
  FolderContents contents = filesUnder(path);
  for (auto& [folder, reason] : contents.unreadableFolders) {
    inputs.push_back({std::move(folder), true, std::move(reason)});
  }
  for (auto& file : contents.files) inputs.push_back({std::move(file), false, {}});
}

// The whole of a list file ("-": standard input); false with errno's words on failure.
bool readList(const std::string& path, std::string& text, std::string& failure) {
  const bool fromStdin = path == "-";
  FILE* file = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    failure = std::string("cannot open the list: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  const bool readFailed = std::ferror(file) != 0;
  const int readErrno = errno;
  if (!fromStdin) std::fclose(file);
  if (readFailed) failure = std::string("cannot read the list: ") + std::strerror(readErrno);
  return !readFailed;
}

}  // namespace

std::vector<std::string> splitList(const std::string& text, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

std::vector<Input> collectInputs(const std::vector<InputSource>& sources, bool nulSeparated) {
  std::vector<Input> inputs;
  for (const InputSource& source : sources) {
    if (source.kind == InputSource::Kind::Path) {
      addPath(source.path, inputs);
      continue;
    }
    std::string text;
    std::string failure;
    if (!readList(source.path, text, failure)) {
      inputs.push_back({source.path, true, failure});
      continue;
    }
    for (const std::string& entry : splitList(text, nulSeparated)) addPath(entry, inputs);
  }
  return inputs;
}

}  // namespace analyse
