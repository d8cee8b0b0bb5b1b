// A progress bar on stderr for a file that takes more than a second, only when stderr is
// a terminal; it erases itself when the file is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace analyse {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();  // erases the bar if it was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // done and total in bytes; total 0 means unknown.
  void update(std::uint64_t done, std::uint64_t total);

 private:
  using Clock = std::chrono::steady_clock;
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

// True when stderr is a terminal.
bool stderrIsTerminal();

}  // namespace analyse
