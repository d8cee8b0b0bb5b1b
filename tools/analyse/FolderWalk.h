// The files under a folder, subfolders included, in a stable order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace analyse {

// Every regular file under folder (symbolic links to files and folders followed), sorted by
// path component by component, so a folder's files come in name order (bytewise) and a
// subfolder's files come where its name sorts. The paths begin with folder as given.
//
// Passed over: names beginning with '.' (hidden files and folders, the system's and other
// tools' own: resource forks, trash, version control), anything that is not a regular file
// or folder (FIFOs, sockets, devices: opening one could block) and dangling links. An entry
// whose kind cannot be read (no search permission on its folder) is listed as a file, so
// measuring it fails and is reported. A folder reached again through a symbolic link (a loop,
// or two links to one folder) is walked once only, where it sorts first.
struct FolderContents {
  std::vector<std::string> files;
  // Folders (the given one included) whose entries could not be listed, with the reason in
  // words: what they hold was not measured, and the user is told.
  std::vector<std::pair<std::string, std::string>> unreadableFolders;
};
FolderContents filesUnder(const std::string& folder);

}  // namespace analyse
