#include "SilentClock.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace engine {

namespace {

class SilentClock final : public Output {
 public:
  SilentClock(int rate, int blockFrames, RenderFunction render)
      : blockFrames_(blockFrames), render_(std::move(render)) {
    const auto block = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(blockFrames) / rate));
    thread_ = std::thread([this, block] { run(block); });
  }
  ~SilentClock() override {
    stop_ = true;
    thread_.join();
  }

  int bufferedFrames() const override { return blockFrames_; }

 private:
  void run(std::chrono::steady_clock::duration block) {
    pthread_setname_np(pthread_self(), "vellacor-clock");
    std::vector<float> sink(static_cast<std::size_t>(blockFrames_) * 2);
    auto due = std::chrono::steady_clock::now();
    while (!stop_) {
      render_(sink.data(), blockFrames_);
      due += block;
      const auto now = std::chrono::steady_clock::now();
      // After a long stall (a suspended machine) go on from now rather than race to catch up.
      if (now - due > 10 * block) due = now;
      std::this_thread::sleep_until(due);
    }
  }

  const int blockFrames_;
  RenderFunction render_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Output> startSilentClock(int rate, int blockFrames, RenderFunction render) {
  return std::make_unique<SilentClock>(rate, blockFrames, std::move(render));
}

}  // namespace engine
