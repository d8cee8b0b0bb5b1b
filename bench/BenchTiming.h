// The one timer and the one statistic of every benchmark in bench/ (the shell benchmarks use
// the same through bench/timing.sh).
//
// The statistic is the best (least) of N rounds: on a shared machine whatever else runs can
// only add time to a round, never take it away, so the least of several rounds is the
// measurement least disturbed by the machine's other work. Peers measured in the same run get
// the same statistic, and the ratios compare like with like.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <vector>

namespace bench {

// Wall time, or the processor time of the calling thread alone.
enum class TimeKind { Wall, ThreadProcessor };

// Started when made; seconds() since then (or since the last restart()).
class Stopwatch {
 public:
  explicit Stopwatch(TimeKind kind = TimeKind::Wall) : kind_(kind), start_(now()) {}
  void restart() { start_ = now(); }
  double seconds() const { return now() - start_; }
  double microseconds() const { return seconds() * 1e6; }

 private:
  double now() const {
    if (kind_ == TimeKind::ThreadProcessor) {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  TimeKind kind_;
  double start_;
};

// The best of rounds kept as they come: add() each round's time, value() the least so far
// (infinity before the first).
class Best {
 public:
  void add(double value) { best_ = std::min(best_, value); }
  double value() const { return best_; }

 private:
  double best_ = std::numeric_limits<double>::infinity();
};

// The best (least) of the rounds' times; infinity for none.
inline double bestOf(const std::vector<double>& rounds) {
  Best best;
  for (const double value : rounds) best.add(value);
  return best.value();
}

}  // namespace bench
