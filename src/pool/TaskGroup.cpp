#include "TaskGroup.h"

#include <utility>

namespace pool {

TaskGroup::TaskGroup(TaskPool& pool) : pool_(pool) {}

TaskGroup::~TaskGroup() {
  cancel();
  try {
    wait();
  } catch (...) {
    // The owner did not wait: what a task threw no longer has anyone to tell.
  }
}

void TaskGroup::submit(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->outstanding;
  }
  try {
    pool_.submit([state = state_, task = std::move(task)] {
      bool run = false;
      {
        std::lock_guard lock(state->mutex);
        run = !state->cancelled;
      }
      std::exception_ptr failure;
      if (run) {
        try {
          task();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      std::lock_guard lock(state->mutex);
      if (failure && !state->failure) state->failure = failure;
      --state->outstanding;
      state->done.notify_all();
    });
  } catch (...) {
    std::lock_guard lock(state_->mutex);
    --state_->outstanding;
    throw;
  }
}

void TaskGroup::cancel() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
}

void TaskGroup::wait() {
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [this] { return state_->outstanding == 0; });
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

}  // namespace pool
