#include "Batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/BASS.h"

namespace analyse {

namespace {

using Clock = std::chrono::steady_clock;

// The size on disk, the weight of a file in the progress figure; at least 1, so empty or
// unreadable files still count.
std::uint64_t weightOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_size <= 0) return 1;
  return static_cast<std::uint64_t>(info.st_size);
}

class BatchRun {
 public:
  BatchRun(const std::vector<Input>& inputs, const BatchSettings& settings)
      : inputs_(inputs),
        settings_(settings),
        measure_(settings.measure),
        results_(inputs.size()),
        weights_(inputs.size()),
        started_(Clock::now()) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      weights_[i] = weightOf(inputs[i].path);
      weightTotal_ += weights_[i];
    }
  }

  BatchEnd run(const std::function<bool(std::size_t, const FileMeasurement&)>& onResult,
               const std::function<void(const BatchProgress&)>& onProgress,
               const std::function<bool()>& shouldStop) {
    const std::size_t workerCount = std::min<std::size_t>(settings_.jobs, inputs_.size());
    // The processors files do not fill measure parts of each file at once.
    measure_.threads = static_cast<unsigned>(
        std::max<std::size_t>(1, settings_.jobs / std::max<std::size_t>(1, workerCount)));
    for (std::size_t w = 0; w < workerCount; ++w) workers_.emplace_back();
    std::vector<std::thread> threads;
    for (auto& worker : workers_) threads.emplace_back([this, &worker] { work(worker); });

    bool stoppedEarly = false;
    std::size_t next = 0;  // the next result to hand over
    std::unique_lock lock(mutex_);
    while (next < inputs_.size()) {
      if (!stoppedEarly && shouldStop()) {
        stoppedEarly = true;
        stop_.store(true);
      }
      if (results_[next]) {
        // Handed over without the lock: writing may be slow, and the workers go on.
        const FileMeasurement result = std::move(*results_[next]);
        results_[next].reset();
        lock.unlock();
        const bool keepGoing = onResult(next, result);
        lock.lock();
        ++next;
        if (!keepGoing) {
          stoppedEarly = true;
          break;
        }
      } else if (abandoned_[next]) {
        ++next;  // stopped mid-file: no result; later files may still have theirs
      } else if (next >= nextInput_ && workersDone_ == workerCount) {
        break;  // never started, and no worker is left to start it
      } else {
        const BatchProgress progress = progressLocked();
        lock.unlock();
        onProgress(progress);
        lock.lock();
        finished_.wait_for(lock, settings_.tick);
      }
    }
    stop_.store(true);
    lock.unlock();
    for (auto& thread : threads) thread.join();
    lock.lock();
    const BatchProgress progress = progressLocked();
    lock.unlock();
    onProgress(progress);
    return stoppedEarly ? BatchEnd::Stopped : BatchEnd::Finished;
  }

 private:
  // What a worker is doing, for the progress figure.
  struct WorkerState {
    std::optional<std::size_t> input;
    std::atomic<double> fraction{0.0};
  };

  void work(WorkerState& state) {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard guard(mutex_);
        if (stop_.load() || nextInput_ >= inputs_.size()) break;
        index = nextInput_++;
        state.input = index;
        state.fraction.store(0.0);
        lastStarted_ = index;
      }
      FileMeasurement result = measure(inputs_[index], state);
      std::lock_guard guard(mutex_);
      state.input.reset();
      if (result.interrupted) {
        abandoned_[index] = true;
      } else {
        weightDone_ += weights_[index];
        ++filesDone_;
        results_[index] = std::move(result);
      }
      finished_.notify_one();
    }
    std::lock_guard guard(mutex_);
    ++workersDone_;
    finished_.notify_one();
  }

  FileMeasurement measure(const Input& input, WorkerState& state) {
    if (!input.failure.empty()) return failedMeasurement(BASS_ERROR_FILEOPEN, input.failure);
    return measureFile(
        input.path, measure_, [this, &state](std::uint64_t done, std::uint64_t total) {
          if (total > 0) {
            state.fraction.store(
                std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
          }
          return !stop_.load();
        });
  }

  BatchProgress progressLocked() const {
    BatchProgress progress;
    progress.filesDone = filesDone_;
    progress.filesTotal = inputs_.size();
    progress.elapsed = Clock::now() - started_;
    double weight = static_cast<double>(weightDone_);
    for (const WorkerState& worker : workers_) {
      if (worker.input)
        weight += worker.fraction.load() * static_cast<double>(weights_[*worker.input]);
    }
    progress.fractionDone = weightTotal_ > 0 ? weight / static_cast<double>(weightTotal_) : 0.0;
    if (lastStarted_ && std::any_of(workers_.begin(), workers_.end(),
                                    [](const WorkerState& w) { return w.input.has_value(); })) {
      progress.currentFile = inputs_[*lastStarted_].path;
    }
    return progress;
  }

  const std::vector<Input>& inputs_;
  const BatchSettings settings_;
  MeasureSettings
      measure_;  // settings_.measure, with the threads per file; set before the workers start

  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::optional<FileMeasurement>> results_;              // guarded by mutex_
  std::vector<bool> abandoned_ = std::vector<bool>(inputs_.size());  // guarded by mutex_
  std::vector<std::uint64_t> weights_;  // written before the workers start
  std::uint64_t weightTotal_ = 0;
  std::uint64_t weightDone_ = 0;            // guarded by mutex_
  std::size_t filesDone_ = 0;               // guarded by mutex_
  std::size_t nextInput_ = 0;               // guarded by mutex_
  std::optional<std::size_t> lastStarted_;  // guarded by mutex_
  std::size_t workersDone_ = 0;             // guarded by mutex_
  // One per thread, made before the threads start; each one's input guarded by mutex_.
  std::deque<WorkerState> workers_;
  std::atomic<bool> stop_{false};
  const Clock::time_point started_;
};

}  // namespace

BatchEnd runBatch(const std::vector<Input>& inputs, const BatchSettings& settings,
                  const std::function<bool(std::size_t, const FileMeasurement&)>& onResult,
                  const std::function<void(const BatchProgress&)>& onProgress,
                  const std::function<bool()>& shouldStop) {
  if (inputs.empty()) return shouldStop() ? BatchEnd::Stopped : BatchEnd::Finished;
  return BatchRun(inputs, settings).run(onResult, onProgress, shouldStop);
}

}  // namespace analyse
