// The progress line of a run on standard error, drawn only when standard error is a
// terminal and the run has taken more than a second (short runs never show one): files
// done of total, the share of the work done, elapsed and estimated time left, and the file
// most recently started, cut to the terminal's width. Used from the run's main thread.
#pragma once

#include <chrono>
#include <string>

#include "Batch.h"

namespace analyse {

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redraws the line, at most ten times a second.
  void update(const BatchProgress& progress);
  // Erases the line if it is shown (before other text goes to the same terminal).
  void clear();
  bool enabled() const { return enabled_; }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point lastDraw_;
};

// The line's text for progress, at most width columns (bytes; a name is cut from its start,
// since its end says most). Exposed for tests.
std::string progressText(const BatchProgress& progress, std::size_t width);

// True when stderr is a terminal.
bool stderrIsTerminal();

}  // namespace analyse
