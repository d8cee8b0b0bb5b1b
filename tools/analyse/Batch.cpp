#include "Batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "audio/BASS.h"
#include "pool/SharedPool.h"
#include "pool/TaskGroup.h"

namespace analyse {

namespace {

using Clock = std::chrono::steady_clock;

// Files queued on the pool per worker beyond those being measured: enough that a worker
// finishing a file finds the next one queued while the calling thread sleeps, few enough
// that the queue holds little whatever the batch's length.
constexpr std::size_t kQueuedPerWorker = 2;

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
    // A long file is offered in parts to every worker: one takes a part only when it is idle.
    measure_.threads = std::max(settings.jobs, 1u);
  }

  BatchEnd run(const std::function<bool(std::size_t, const FileMeasurement&)>& onResult,
               const std::function<void(const BatchProgress&)>& onProgress,
               const std::function<bool()>& shouldStop) {
    // Without a single worker thread the files are measured on this thread, in turn.
    std::optional<pool::TaskGroup> files;
    try {
      files.emplace(pool::sharedPool(measure_.threads));
    } catch (const std::system_error&) {
      files.reset();
    }
    const std::size_t aheadMost = (kQueuedPerWorker + 1) * measure_.threads;
    bool stoppedEarly = false;
    std::size_t next = 0;  // the next result to hand over
    std::unique_lock lock(mutex_);
    while (next < inputs_.size()) {
      if (!stoppedEarly && shouldStop()) {
        stoppedEarly = true;
        stop_.store(true);
      }
      if (files) {
        while (!stop_.load() && submitted_ < inputs_.size() && submitted_ - next < aheadMost &&
               submit(*files)) {
        }
      } else if (!stop_.load() && submitted_ == next && submitted_ < inputs_.size()) {
        const std::size_t index = submitted_++;
        lock.unlock();
        measureInTurn(index);
        lock.lock();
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
        ++next;  // stopped mid-file or before it started: no result
      } else if (next >= submitted_) {
        break;  // never queued: the run stopped first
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
    if (files) files->wait();  // the files still queued see the stop and pass
    lock.lock();
    const BatchProgress progress = progressLocked();
    lock.unlock();
    onProgress(progress);
    return stoppedEarly ? BatchEnd::Stopped : BatchEnd::Finished;
  }

 private:
  // A file being measured, for the progress figure.
  struct Running {
    std::size_t input = 0;
    std::atomic<double> fraction{0.0};
  };

  // Queues the next input on the pool; mutex_ held. False when it cannot be queued (no
  // memory): the calling thread tries again after the next result.
  bool submit(pool::TaskGroup& files) {
    const std::size_t index = submitted_;
    try {
      files.submit([this, index] { measureInTurn(index); });
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++submitted_;
    return true;
  }

  // A file's task, on a pool worker.
  void measureInTurn(std::size_t index) {
    std::list<Running>::iterator running;
    {
      std::lock_guard guard(mutex_);
      if (stop_.load()) {
        abandoned_[index] = true;
        finished_.notify_one();
        return;
      }
      running = running_.emplace(running_.end());
      running->input = index;
      lastStarted_ = index;
    }
    FileMeasurement result;
    try {
      result = measure(inputs_[index], *running);
    } catch (const std::bad_alloc&) {
      result = failedMeasurement(BASS_ERROR_MEMORY, describeError(BASS_ERROR_MEMORY));
    }
    std::lock_guard guard(mutex_);
    running_.erase(running);
    if (result.interrupted) {
      abandoned_[index] = true;
    } else {
      weightDone_ += weights_[index];
      ++filesDone_;
      results_[index] = std::move(result);
    }
    finished_.notify_one();
  }

  FileMeasurement measure(const Input& input, Running& running) {
    if (!input.failure.empty()) return failedMeasurement(BASS_ERROR_FILEOPEN, input.failure);
    return measureFile(
        input.path, measure_, [this, &running](std::uint64_t done, std::uint64_t total) {
          if (total > 0) {
            running.fraction.store(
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
    for (const Running& file : running_) {
      weight += file.fraction.load() * static_cast<double>(weights_[file.input]);
    }
    progress.fractionDone = weightTotal_ > 0 ? weight / static_cast<double>(weightTotal_) : 0.0;
    if (lastStarted_ && !running_.empty()) progress.currentFile = inputs_[*lastStarted_].path;
    return progress;
  }

  const std::vector<Input>& inputs_;
  const BatchSettings settings_;
  MeasureSettings measure_;  // settings_.measure, with the threads per file; set at construction

  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::optional<FileMeasurement>> results_;              // guarded by mutex_
  std::vector<bool> abandoned_ = std::vector<bool>(inputs_.size());  // guarded by mutex_
  std::vector<std::uint64_t> weights_;                               // written at construction
  std::uint64_t weightTotal_ = 0;
  std::uint64_t weightDone_ = 0;            // guarded by mutex_
  std::size_t filesDone_ = 0;               // guarded by mutex_
  std::size_t submitted_ = 0;               // guarded by mutex_: inputs queued on the pool
  std::optional<std::size_t> lastStarted_;  // guarded by mutex_
  std::list<Running> running_;  // guarded by mutex_; each one's fraction written by its task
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
