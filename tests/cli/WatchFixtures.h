// A running `vellacor-analyse --watch`, and the writers the watch tests feed it with: files
// copied in pieces with pauses, as a slow copy over a network writes them.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "CliRunner.h"
#include "Deadlines.h"

namespace cli {

// A 1 kHz sine, 48 kHz stereo 16-bit WAV: 2 s at loudDbfs - 20 dB, then 1 s at loudDbfs
// (peak). Whole, its sample peak and largest momentary loudness read loudDbfs (a sine at
// the same peak in both channels reads its peak level in LUFS); any part of it without the
// end reads 20 dB lower.
inline std::filesystem::path writeLoudEnd(const std::filesystem::path& path, double loudDbfs) {
  constexpr int kRate = 48000;
  const double loud = std::pow(10.0, loudDbfs / 20.0);
  const auto tone = fixtures::sine(1000.0, kRate, 1.0);
  fixtures::writeWav(path, {kRate, 2, 3 * kRate, [=](std::int64_t frame, int channel) {
                              return tone(frame, channel) * (frame < 2 * kRate ? loud / 10 : loud);
                            }});
  return path;
}

// Copies source to target in pieces with a pause before each but the first: through one
// open file, or closing it after each piece and opening it again to append.
enum class Writer { HoldsItOpen, ReopensForEachPiece };
inline void copyInPieces(const std::filesystem::path& source, const std::filesystem::path& target,
                         int pieces, std::chrono::milliseconds pause, Writer writer,
                         const std::function<void(int piece)>& afterPiece = {}) {
  std::ifstream in(source, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::size_t size = (bytes.size() + pieces - 1) / pieces;
  std::ofstream out;
  for (int piece = 0; piece < pieces; ++piece) {
    if (piece > 0) std::this_thread::sleep_for(pause);
    if (!out.is_open()) {
      out.open(target, std::ios::binary | (piece == 0 ? std::ios::trunc : std::ios::app));
    }
    out.write(bytes.data() + piece * size,
              static_cast<std::streamsize>(std::min(size, bytes.size() - piece * size)));
    out.flush();
    if (writer == Writer::ReopensForEachPiece) out.close();
    if (afterPiece) afterPiece(piece);
  }
}

// The text of a PDF as poppler's pdftotext reads it (run without a shell); empty when it
// cannot be read.
inline std::string pdfText(const std::filesystem::path& pdf) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string program = "pdftotext", input = pdf.string(), output = "-";
  char* argv[] = {program.data(), input.data(), output.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "pdftotext", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// vellacor-analyse --watch folder with more arguments, its standard output and error in
// files beside the folder. Ready once it says it watches; the destructor kills a process not
// stopped.
class WatchProcess {
 public:
  WatchProcess(const std::filesystem::path& folder, std::vector<std::string> more,
               const std::filesystem::path& outputs)
      : out_(outputs / "watch-out.txt"), err_(outputs / "watch-err.txt") {
    std::vector<std::string> args = {"--watch", folder.string()};
    args.insert(args.end(), more.begin(), more.end());
    process_.emplace(args, out_, err_);
    ready_ = waitUntil([this] { return err().find("are not measured") != std::string::npos; });
  }

  bool ready() const { return ready_; }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

  // The whole lines of standard output so far, each parsed as a JSON object.
  std::vector<nlohmann::json> lines() const {
    std::string text = out();
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::vector<nlohmann::json> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
    return objects;
  }

  // Waits for a result whose file ends with name; true when it came in time.
  bool waitForResult(const std::string& name) {
    return waitUntil([&] {
      for (const auto& line : lines()) {
        if (line.at("file").get<std::string>().ends_with(name)) return true;
      }
      return false;
    });
  }

  // Sends signal and waits for the end: the exit status.
  int stop(int signal) {
    ::kill(process_->pid(), signal);
    return process_->wait();
  }

  // Whether the process has file open now (one of its descriptors names it).
  bool hasOpen(const std::filesystem::path& file) const {
    std::error_code error;
    const auto target = std::filesystem::canonical(file, error);
    const auto fds = std::filesystem::path("/proc") / std::to_string(process_->pid()) / "fd";
    for (std::filesystem::directory_iterator it(fds, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(it->path(), unreadable) == target) return true;
    }
    return false;
  }

  // Waits for an end that is under way: the exit status.
  int wait() { return process_->wait(); }

  // Polls condition every 10 ms until it holds or a generous deadline (scaled for a busy
  // machine) passes.
  static bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline =
        std::chrono::steady_clock::now() + fixtures::scaledDeadline(std::chrono::seconds(30));
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  std::optional<CliProcess> process_;
  bool ready_ = false;
};

}  // namespace cli
