// Many files measured at once: the files are tasks of the process's one pool of workers
// (pool::sharedPool, jobs of them), queued in input order a few ahead of the workers, while
// the calling thread receives the results strictly in input order (a result waits for every
// earlier one) and keeps the progress line. A worker that finishes a file takes the next; once
// none is left to take, it takes a later part of a long file still being measured (the
// engine offers those on the same pool), so every processor is busy to the last file.
//
// Threads: a file's task owns only the file it measures; the results, the files queued and
// the progress figures live behind one mutex (or in atomics). Every callback runs on the
// thread that called run().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "InputList.h"
#include "MeasureFile.h"

namespace analyse {

// How far a batch has come, for the progress line.
struct BatchProgress {
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  // Of all the work, by file size on disk (the finished files and the read part of those
  // being measured), 0 to 1.
  double fractionDone = 0.0;
  std::chrono::steady_clock::duration elapsed{};
  std::string currentFile;  // the file most recently started; empty when none is running
};

struct BatchSettings {
  unsigned jobs = 1;
  MeasureSettings measure;
  // How often onProgress is called while nothing finishes.
  std::chrono::milliseconds tick{100};
};

enum class BatchEnd { Finished, Stopped };

// Measures inputs, jobs at a time. onResult(index, measurement) receives every result in
// input order; it returns false to stop the run (the output failed). onProgress is called
// after results and at least every tick. shouldStop is polled as often; once it returns
// true no file starts, the files being measured stop where they are (they have no result),
// and the files that did finish are still handed to onResult, in input order.
// Returns Stopped when onResult or shouldStop ended the run early.
BatchEnd runBatch(const std::vector<Input>& inputs, const BatchSettings& settings,
                  const std::function<bool(std::size_t, const FileMeasurement&)>& onResult,
                  const std::function<void(const BatchProgress&)>& onProgress,
                  const std::function<bool()>& shouldStop);

}  // namespace analyse
