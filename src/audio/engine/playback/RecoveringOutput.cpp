#include "RecoveringOutput.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SilentClock.h"

namespace engine {

namespace {

class Recovering final : public RecoveringOutput {
 public:
  Recovering(std::unique_ptr<Device> device, DeviceOpener reopen, RenderFunction render,
             std::function<void(int)> bufferedFramesChanged, RecoveryTiming timing)
      : device_(std::move(device)),
        reopen_(std::move(reopen)),
        render_(std::move(render)),
        bufferedFramesChanged_(std::move(bufferedFramesChanged)),
        timing_(timing) {
    buffered_ = device_->bufferedFrames();
    device_->start();
    thread_ = std::thread([this] { watch(); });
  }

  ~Recovering() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    device_.reset();
    clock_.reset();
  }

  int bufferedFrames() const override { return buffered_; }

  RecoveryCounts counts() const override {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  // Returns false when asked to stop during the wait.
  bool waitFor(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, delay, [this] { return stop_; });
  }

  void setBuffered(int frames) {
    buffered_ = frames;
    bufferedFramesChanged_(frames);
  }

  void watch() {
    pthread_setname_np(pthread_self(), "vellacor-device");
    std::chrono::milliseconds retry = timing_.firstRetry;
    for (;;) {
      if (device_ != nullptr) {
        if (!waitFor(timing_.watchInterval)) return;
        if (!device_->lost()) continue;
        // Closed first: its thread must have stopped rendering before the clock starts.
        device_.reset();
        clock_ = startSilentClock(timing_.rate, timing_.silentBlockFrames, render_);
        setBuffered(timing_.silentBlockFrames);
        retry = timing_.firstRetry;
        std::lock_guard lock(mutex_);
        ++counts_.losses;
        continue;
      }
      if (!waitFor(retry)) return;
      std::unique_ptr<Device> reopened = reopen_(render_);
      {
        std::lock_guard lock(mutex_);
        ++counts_.reopenTries;
        if (reopened != nullptr) ++counts_.reopened;
      }
      if (reopened == nullptr) {
        retry = std::min(retry * 2, timing_.longestRetry);
        continue;
      }
      // The device opened silent; the clock stops before the device starts rendering.
      clock_.reset();
      setBuffered(reopened->bufferedFrames());
      reopened->start();
      device_ = std::move(reopened);
    }
  }

  // The watcher thread's own (and the destructor's, after it has joined).
  std::unique_ptr<Device> device_;
  std::unique_ptr<Output> clock_;

  const DeviceOpener reopen_;
  const RenderFunction render_;
  const std::function<void(int)> bufferedFramesChanged_;
  const RecoveryTiming timing_;
  std::atomic<int> buffered_{0};

  mutable std::mutex mutex_;  // guards stop_ and counts_
  std::condition_variable wake_;
  bool stop_ = false;
  RecoveryCounts counts_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<RecoveringOutput> startRecoveringOutput(
    std::unique_ptr<Device> device, DeviceOpener reopen, RenderFunction render,
    std::function<void(int)> bufferedFramesChanged, RecoveryTiming timing) {
  return std::make_unique<Recovering>(std::move(device), std::move(reopen), std::move(render),
                                      std::move(bufferedFramesChanged), timing);
}

}  // namespace engine
