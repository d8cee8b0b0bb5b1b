#include "TaskPool.h"

#include <algorithm>
#include <system_error>

namespace pool {

namespace {

// The pool and the list of the worker the calling thread is, if it is one.
thread_local const TaskPool* currentPool = nullptr;
thread_local std::size_t currentWorker = 0;

}  // namespace

TaskPool::TaskPool(unsigned workers) {
  std::lock_guard lock(mutex_);
  startWorkerLocked();  // throws when not even one starts
  for (unsigned i = 1; i < workers; ++i) {
    try {
      startWorkerLocked();
    } catch (const std::system_error&) {
      break;  // fewer workers, each still taking every kind of task
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (auto& thread : threads_) thread.join();
}

unsigned TaskPool::workers() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

bool TaskPool::growTo(unsigned count) {
  std::lock_guard lock(mutex_);
  while (threads_.size() < count) {
    try {
      startWorkerLocked();
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

void TaskPool::startWorkerLocked() {
  own_.emplace_back();
  const std::size_t index = threads_.size();
  try {
    threads_.emplace_back([this, index] { work(index); });
  } catch (...) {
    own_.pop_back();
    throw;
  }
}

void TaskPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (currentPool == this) {
      own_[currentWorker].push_back(std::move(task));
    } else {
      shared_.push_back(std::move(task));
    }
    ++queuedCount_;
  }
  queued_.notify_one();
}

bool TaskPool::onWorkerThread() const { return currentPool == this; }

bool TaskPool::hasIdleWorker() const {
  std::lock_guard lock(mutex_);
  return waiting_ > queuedCount_;
}

bool TaskPool::takeLocked(std::size_t index, Task& task) {
  if (queuedCount_ == 0) return false;
  auto take = [&](std::deque<Task>& list, bool newest) {
    task = newest ? std::move(list.back()) : std::move(list.front());
    newest ? list.pop_back() : list.pop_front();
    --queuedCount_;
    return true;
  };
  if (!own_[index].empty()) return take(own_[index], true);
  if (!shared_.empty()) return take(shared_, false);
  // Stealing goes round from the next worker on, so no one list is always robbed first.
  for (std::size_t step = 1; step < own_.size(); ++step) {
    auto& list = own_[(index + step) % own_.size()];
    if (!list.empty()) return take(list, false);
  }
  return false;
}

void TaskPool::work(std::size_t index) {
  currentPool = this;
  currentWorker = index;
  std::unique_lock lock(mutex_);
  for (;;) {
    Task task;
    ++waiting_;
    queued_.wait(lock, [&] { return queuedCount_ > 0 || ending_; });
    --waiting_;
    if (!takeLocked(index, task)) {
      if (ending_) return;
      continue;
    }
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports its own failures; one that escapes must not end the worker.
    }
    task = nullptr;  // whatever it held goes before the next task is waited for
    lock.lock();
  }
}

}  // namespace pool
