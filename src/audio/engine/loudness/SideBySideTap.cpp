#include "SideBySideTap.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

namespace engine {

SideBySideTap::SideBySideTap(std::shared_ptr<SampleTap> inner, int channels)
    : inner_(std::move(inner)), channels_(static_cast<std::size_t>(std::max(channels, 1))) {}

SideBySideTap::~SideBySideTap() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SideBySideTap::process(const float* frames, std::size_t frameCount) {
  if (frameCount == 0) return;
  std::unique_lock lock(mutex_);
  if (inline_) {
    lock.unlock();
    inner_->process(frames, frameCount);
    return;
  }
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to measure beside: the frames are measured here, in order all the same.
      lock.unlock();
      inner_->process(frames, frameCount);
      return;
    }
  }
  changed_.wait(lock, [this] { return queued_.size() < kQueuedBlocks; });
  std::vector<float> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  block.assign(frames, frames + frameCount * channels_);
  queued_.push_back(std::move(block));
  lock.unlock();
  changed_.notify_all();
}

void SideBySideTap::drain() {
  std::unique_lock lock(mutex_);
  // The worker waiting for its own queue to empty would wait for ever.
  assert(std::this_thread::get_id() != worker_.get_id());
  changed_.wait(lock, [this] { return queued_.empty() && !working_; });
}

void SideBySideTap::setInline(bool onCallingThread) {
  drain();
  std::lock_guard lock(mutex_);
  inline_ = onCallingThread;
}

void SideBySideTap::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
    if (queued_.empty()) return;  // ending, and nothing left to measure
    std::vector<float> block = std::move(queued_.front());
    queued_.pop_front();
    working_ = true;
    lock.unlock();
    changed_.notify_all();  // a place in the queue is free
    inner_->process(block.data(), block.size() / channels_);
    lock.lock();
    working_ = false;
    try {
      spare_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      // No room to keep it for reuse: the block is freed, the next one allocated anew.
    }
    changed_.notify_all();
  }
}

}  // namespace engine
