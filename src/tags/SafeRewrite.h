// A file changed without ever being damaged or lost: the change is made to a copy in the same
// folder (a new name, created exclusively), the copy is checked, and only then renamed over
// the original, which keeps its permissions and owner, its extended attributes and POSIX ACLs
// (ExtendedAttributes.h says which) and, when asked, its times. On any failure the original is
// left as it was, the copy is removed, and the words say why. Any thread, one file per call.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace tags {

// What says a file is the one that was measured: the same inode on the same device, with the
// same size and modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& other) const;
};

// The identity of the file path names (links followed); nullopt with error set when it
// cannot be looked at.
std::optional<FileIdentity> identityOf(const std::string& path, std::string& error);

struct RewriteSteps {
  // Changes the copy at copyPath; false with error set.
  std::function<bool(const std::string& copyPath, std::string& error)> change;
  // Checks the changed copy against the original; false with error set.
  std::function<bool(const std::string& originalPath, const std::string& copyPath,
                     std::string& error)>
      check;
};

// Applies steps to path's file through a checked copy, as above. measured: the file's identity
// taken before it was measured; a file that no longer has it is refused ("changed since it
// was measured"). keepTimes: the file keeps its access and modification times. True when the
// file was replaced; false with error set when it was left untouched.
bool rewriteSafely(const std::string& path, const FileIdentity& measured, const RewriteSteps& steps,
                   bool keepTimes, std::string& error);

}  // namespace tags
