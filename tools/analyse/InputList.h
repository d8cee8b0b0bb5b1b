// The files of a run, in the order they are measured and reported: the command line's
// paths and list files expanded, folders walked.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace analyse {

struct Input {
  std::string path;
  // Named by the user (on the command line or in a list), not found in a folder walk: a
  // file that is not audio is then reported, not passed over.
  bool named = true;
  // Set when the input is already known to have failed (a folder that could not be
  // listed, a list file that could not be read): the words, reported with code 1.
  std::string failure;
};

// Expands sources in order: a folder becomes the files under it (see FolderWalk.h), a list
// file the paths it holds (lines, or NUL-separated with nulSeparated; empty entries skipped;
// a folder in a list is walked too), anything else stays as named.
std::vector<Input> collectInputs(const std::vector<InputSource>& sources, bool nulSeparated);

// The entries of a list: text split at newlines (or NUL bytes), empty entries dropped.
std::vector<std::string> splitList(const std::string& text, bool nulSeparated);

}  // namespace analyse
