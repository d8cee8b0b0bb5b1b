#include "Ffmpeg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fixtures {

namespace {

std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

// Starts the tool with stdout going to outputFd (or inherited when -1) and returns its PID,
// or 0 when it could not start.
pid_t spawnCommand(const std::vector<std::string>& all, int outputFd) {
  std::vector<char*> argv;
  for (const auto& argument : all) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

pid_t spawn(const std::vector<std::string>& arguments, int outputFd) {
  return spawnCommand(commandLine(arguments), outputFd);
}

bool exitedCleanly(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describe(const std::vector<std::string>& arguments) {
  std::string text = "ffmpeg";
  for (const auto& argument : arguments) text += " " + argument;
  return text;
}

// The standard output of the command all (the program first), to its end; throws when it
// cannot start or exits with a failure.
std::string commandOutput(const std::vector<std::string>& all, const std::string& description) {
  // Both ends close on exec: only the tool's own standard output (a duplicate) stays open in
  // it, and no other child started meanwhile keeps the pipe from reaching its end.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for " + description);
  const pid_t pid = spawnCommand(all, pipeFds[1]);
  close(pipeFds[1]);
  std::string output;
  char chunk[65536];
  for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  if (pid <= 0 || !exitedCleanly(pid)) throw std::runtime_error("failed: " + description);
  return output;
}

}  // namespace

bool runFfmpeg(const std::vector<std::string>& arguments) {
  const pid_t pid = spawn(arguments, -1);
  return pid > 0 && exitedCleanly(pid);
}

std::string ffmpegOutput(const std::vector<std::string>& arguments) {
  return commandOutput(commandLine(arguments), describe(arguments));
}

std::string ffprobeOutput(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"ffprobe", "-v", "error"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string description = "ffprobe";
  for (const auto& argument : arguments) description += " " + argument;
  return commandOutput(all, description);
}

std::string toolOutput(const std::vector<std::string>& commandLine) {
  std::string description;
  for (const auto& argument : commandLine)
    description += (description.empty() ? "" : " ") + argument;
  return commandOutput(commandLine, description);
}

std::vector<std::string> splitArguments(const std::string& options) {
  std::istringstream in(options);
  std::vector<std::string> arguments;
  for (std::string word; in >> word;) arguments.push_back(word);
  return arguments;
}

}  // namespace fixtures
