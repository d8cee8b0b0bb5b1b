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
  // The folder the user named whose walk found this input; empty for an input named itself.
  std::string walkedFrom;
};

// Expands sources in order: a folder becomes the files under it (see FolderWalk.h), or a
// failure "no audio files in FOLDER" when it holds none; a list file the paths it holds
// (lines ending in LF or CR LF, or NUL-separated with nulSeparated; empty entries skipped; a
// folder in a list is walked too), read as a stream with lines of at most 4096 bytes, a
// binary or over-long line ending the list with a failure that names the list and the line;
// anything else stays as named.
std::vector<Input> collectInputs(const std::vector<InputSource>& sources, bool nulSeparated);

}  // namespace analyse
