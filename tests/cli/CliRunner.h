// Runs the built vellacor-analyse as a user does: arguments without a shell, standard
// output and error into files, a chosen standard input. Shared by the command-line tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

struct CliRun {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

// A running vellacor-analyse. The destructor kills and reaps a process not waited for.
class CliProcess {
 public:
  // stdoutPath receives standard output (it may be /dev/full), appended to it as the shell's
  // >> does with appendStdout, else replacing it; stderr goes to errPath.
  CliProcess(const std::vector<std::string>& args, const std::filesystem::path& stdoutPath,
             const std::filesystem::path& errPath,
             const std::filesystem::path& stdinPath = "/dev/null", bool appendStdout = false);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or 128 + the signal.
  int wait();

 private:
  pid_t pid_ = -1;
};

// Runs to the end with files in dir for the output, standard input from stdinText.
CliRun runCli(const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::string& stdinText = {});

// The whole of a file.
std::string readFile(const std::filesystem::path& path);

}  // namespace cli
