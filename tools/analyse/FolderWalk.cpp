#include "FolderWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace analyse {

namespace {

namespace fs = std::filesystem;

// A folder's identity on disk, the same through every link that reaches it.
using FolderId = std::pair<dev_t, ino_t>;

class Walker {
 public:
  explicit Walker(FolderContents& out) : out_(out) {}

  void walk(const fs::path& folder, const struct stat& info) {
    if (!entered_.insert({info.st_dev, info.st_ino}).second) return;  // seen: a loop or twin

    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
    }
    if (error) {
      out_.unreadableFolders.emplace_back(folder.string(),
                                          "cannot read the folder: " + error.message());
      return;
    }
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
      const fs::path path = folder / name;
      struct stat entry {};
      // stat follows links: a link counts as what it points to; a dangling one (or a loop of
      // links) is passed over. An entry that cannot be looked at otherwise (a folder that may
      // be listed but not entered) is kept, so its failure to open is reported.
      if (::stat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT && errno != ELOOP) out_.files.push_back(path.string());
        continue;
      }
      if (S_ISREG(entry.st_mode)) {
        out_.files.push_back(path.string());
      } else if (S_ISDIR(entry.st_mode)) {
        walk(path, entry);
      }
    }
  }

 private:
  FolderContents& out_;
  std::set<FolderId> entered_;
};

}  // namespace

FolderContents filesUnder(const std::string& folder) {
  FolderContents contents;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    contents.unreadableFolders.emplace_back(folder, "not a folder");
    return contents;
  }
  Walker(contents).walk(fs::path(folder), info);
  return contents;
}

}  // namespace analyse
