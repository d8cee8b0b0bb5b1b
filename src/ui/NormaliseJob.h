// One normalised copy written off the UI thread for the window's "Save normalised copy…": the
// copy (measure/NormalisedCopy.h), then its own measurement, on a thread of the job's own.
//
// Threads: the UI thread creates the job, reads fraction() and finished(), may cancel(), reads
// outcome() once finished() is true, and destroys it (which cancels and joins). The worker
// thread owns the writing and the measuring and stores the outcome before it publishes
// finished_ (release; finished() acquires).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "audio/measure/NormalisedCopy.h"

namespace ui {

class NormaliseJob {
 public:
  struct Outcome {
    bool written = false;
    std::string error;            // in words, when nothing was written
    std::string sampleFormat;     // "24-bit" or "float"
    bool floatAsInteger = false;  // a float source in FLAC
    bool measured = false;        // the copy was measured again
    float integratedLufs = 0.0f;  // the copy's, when measured
    float truePeakDbtp = 0.0f;    // the copy's, when measured
  };

  // Starts at once. Throws std::system_error when no thread can be started.
  explicit NormaliseJob(measure::CopyRequest request);
  ~NormaliseJob();
  NormaliseJob(const NormaliseJob&) = delete;
  NormaliseJob& operator=(const NormaliseJob&) = delete;

  // 0 to 1: of the copy's writing (the measurement after it is short beside it).
  double fraction() const { return fraction_.load(); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // The copy stops at its next block and leaves nothing behind.
  void cancel() { cancelled_.store(true); }
  const Outcome& outcome() const { return outcome_; }  // once finished()

 private:
  void run(const measure::CopyRequest& request);

  std::atomic<double> fraction_{0.0};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  Outcome outcome_;  // written by the worker before finished_, read by the UI thread after
  std::thread worker_;
};

}  // namespace ui
