// Tasks queued on a TaskPool that their submitter waits for together: a batch's files. The
// group counts what it queued; wait() returns once each has run or, after cancel(), been
// passed over, and hands on the first exception a task threw.
//
// Threads: submit(), cancel() and wait() from the submitting thread (wait() must not be
// called from a task of the same group); the tasks run on the pool's workers. The count and
// the first exception are guarded by one mutex shared with the tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "TaskPool.h"

namespace pool {

class TaskGroup {
 public:
  explicit TaskGroup(TaskPool& pool);
  // Cancels what has not started and waits for the rest; an exception is dropped.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues task on the pool. Throws std::bad_alloc, queuing nothing.
  void submit(std::function<void()> task);
  // Tasks that have not started yet are passed over; those running go on.
  void cancel();
  // Returns once every submitted task has run or been passed over. Rethrows the first
  // exception a task threw (once).
  void wait();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t outstanding = 0;  // guarded by mutex
    bool cancelled = false;       // guarded by mutex
    std::exception_ptr failure;   // guarded by mutex: the first
  };

  TaskPool& pool_;
  // Shared with the queued tasks, which may be destroyed on a worker after wait() returned.
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pool
