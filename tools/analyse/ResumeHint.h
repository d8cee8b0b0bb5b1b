// What the analyser says when Ctrl-C (or SIGTERM) stops a run: how many files were done,
// and the command that measures the rest (--skip-done with this run's --jsonl output).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Options.h"

namespace analyse {

// A word of the command line as a POSIX shell reads it back: as it is when it holds only
// characters the shell leaves alone, else in single quotes.
std::string shellWord(const std::string& word);

// The lines for standard error, each ending with a newline; no command when every file was
// done. arguments: the command line
// after the program's name; outputFile: the regular file standard output was appended to
// (>>), if any.
std::string resumeHint(std::size_t filesDone, std::size_t filesTotal,
                       const std::vector<std::string>& arguments, const Options& options,
                       const std::optional<std::string>& outputFile);

// The file standard output is appended to (opened with O_APPEND, as >> does), if it is a
// regular file whose name the system can tell.
std::optional<std::string> appendedOutputFile();

}  // namespace analyse
