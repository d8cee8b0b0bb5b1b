#include "DeferredCount.h"

#include <new>
#include <utility>

namespace engine {

DeferredCount::DeferredCount(Count count) : count_(std::move(count)) {}

void DeferredCount::runLocked(std::unique_lock<std::mutex>& lock) {
  state_ = State::Counting;
  changed_.notify_all();  // taken: a waitFor() waiting for a taker waits for the count now
  lock.unlock();
  CountedLength counted;
  Error error = Error::None;
  try {
    error = count_(progress_, counted);
  } catch (const std::bad_alloc&) {
    error = Error::OutOfMemory;
  }
  lock.lock();
  if (error != Error::None && progress_.stopRequested.exchange(false)) {
    state_ = State::Waiting;  // gave up when asked: whoever needs the length counts again
  } else {
    state_ = State::Done;
    error_ = error;
    counted_ = std::move(counted);
  }
  changed_.notify_all();
}

void DeferredCount::runIfWaiting() {
  std::unique_lock lock(mutex_);
  if (state_ == State::Waiting) runLocked(lock);
}

Error DeferredCount::wait() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (state_ == State::Done) return error_;
    if (state_ == State::Waiting) {
      progress_.stopRequested.store(false);  // a stop asked of an earlier run is not for this one
      runLocked(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

bool DeferredCount::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return state_ == State::Done; });
  if (state_ == State::Waiting) {
    progress_.stopRequested.store(false);
    runLocked(lock);
  }
  return state_ == State::Done;
}

bool DeferredCount::done() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Done;
}

}  // namespace engine
