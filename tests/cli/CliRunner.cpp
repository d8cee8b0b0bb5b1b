#include "CliRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cli {

namespace {

void redirect(const std::filesystem::path& path, int flags, int target) {
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) ::_exit(127);
  ::dup2(fd, target);
  ::close(fd);
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args,
                       const std::filesystem::path& stdoutPath,
                       const std::filesystem::path& errPath, const std::filesystem::path& stdinPath,
                       bool appendStdout) {
  std::vector<char*> argv;
  std::string program = ANALYSE_EXECUTABLE;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    redirect(stdinPath, O_RDONLY, STDIN_FILENO);
    redirect(stdoutPath, O_WRONLY | O_CREAT | (appendStdout ? O_APPEND : O_TRUNC), STDOUT_FILENO);
    redirect(errPath, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

int CliProcess::wait() {
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  pid_ = -1;
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

CliRun runCli(const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::string& stdinText) {
  const auto inPath = dir / "cli-stdin";
  const auto outPath = dir / "cli-stdout";
  const auto errPath = dir / "cli-stderr";
  std::ofstream(inPath, std::ios::binary) << stdinText;
  CliRun run;
  {
    CliProcess process(args, outPath, errPath, inPath);
    run.status = process.wait();
  }
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  std::filesystem::remove(inPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace cli
