#include "ResumeHint.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace analyse {

namespace {

bool isStandardOutput(const std::string& path) {
  struct stat named {};
  struct stat out {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

}  // namespace

std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./=:,+-@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string resumeHint(std::size_t filesDone, std::size_t filesTotal,
                       const std::vector<std::string>& arguments, const Options& options,
                       const std::optional<std::string>& outputFile) {
  std::string text = "vellacor-analyse: stopped with " + std::to_string(filesDone) + " of " +
                     std::to_string(filesTotal) + " files done.\n";
  if (filesDone >= filesTotal) return text;
  if (options.format != OutputFormat::JsonLines) {
    return text +
           "To go on later, run with --jsonl and give its output to --skip-done: "
           "vellacor-analyse --skip-done OUT.jsonl --jsonl ... >> OUT.jsonl\n";
  }
  std::string command = "vellacor-analyse";
  const std::string doneFile = outputFile.value_or("OUT.jsonl");
  if (!options.skipDonePath || !isStandardOutput(*options.skipDonePath)) {
    command += " --skip-done " + shellWord(doneFile);
  }
  for (const std::string& argument : arguments) command += " " + shellWord(argument);
  if (outputFile)
    return text + "To measure the rest: " + command + " >> " + shellWord(doneFile) + "\n";
  return text + "To measure the rest, with this run's output saved in OUT.jsonl: " + command +
         " >> OUT.jsonl\n";
}

std::optional<std::string> appendedOutputFile() {
  struct stat info {};
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      (flags & O_APPEND) == 0) {
    return std::nullopt;
  }
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/fd/1", path, sizeof path - 1);
  if (length <= 0) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace analyse
