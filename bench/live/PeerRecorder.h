// parec, the sound server's own recorder, on a monitor with 5 ms fragments, read as its bytes
// come on a thread of its own: the peer the live meter's delay is measured against, in the
// same run. Notes when its first sample above silence arrives.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace bench {

// Stopped and reaped by the destructor.
class PeerRecorder {
 public:
  explicit PeerRecorder(const char* monitor) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string device = monitor;
    std::vector<char*> args = {const_cast<char*>("parec"),
                               const_cast<char*>("-d"),
                               device.data(),
                               const_cast<char*>("--raw"),
                               const_cast<char*>("--format=float32le"),
                               const_cast<char*>("--rate=48000"),
                               const_cast<char*>("--channels=2"),
                               const_cast<char*>("--latency-msec=5"),
                               nullptr};
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    readEnd_ = pipeEnds[0];
    reader_ = std::thread([this] { read(); });
  }
  ~PeerRecorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (readEnd_ >= 0) close(readEnd_);
  }
  // When the first sound arrived, or empty.
  std::optional<std::chrono::steady_clock::time_point> soundAt() const {
    const auto nanos = soundNanos_.load();
    if (nanos == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanos));
  }

 private:
  void read() {
    std::vector<float> samples(4800);
    for (;;) {
      const ssize_t got = ::read(readEnd_, samples.data(), samples.size() * sizeof(float));
      if (got <= 0) return;
      const auto now = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(float); ++i) {
        if (std::abs(samples[i]) > 0.01f && soundNanos_.load() == 0) {
          soundNanos_.store(
              std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
        }
      }
    }
  }

  pid_t pid_ = -1;
  int readEnd_ = -1;
  std::atomic<std::int64_t> soundNanos_{0};
  std::thread reader_;
};

}  // namespace bench
