// A work-stealing pool of worker threads: every task of the process's measuring (a file of a
// batch, a later part of a long file) runs on one of a fixed number of workers, so the
// processors stay busy to the last task and no thread is started per task.
//
// A task queued from one of the pool's workers goes onto that worker's own list, one queued
// from any other thread onto the shared list. A worker takes, in this order: the newest task
// of its own list, the oldest of the shared list, then the oldest of another worker's list
// (stealing). So a batch's files, queued from outside, are taken in input order, and a worker
// that measures a long file and offers its later parts on its own list (latest part first)
// has them stolen by idle workers from the far end, while it reads on from the start.
//
// Threads: submit() and the queries from any thread; a task runs on exactly one worker. The
// lists, the workers' threads and the stop flag are guarded by one mutex: tasks are coarse
// (a file, 15 seconds of audio or more), so the lock is taken rarely.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pool {

class TaskPool {
 public:
  // A task reports its own failures: one that throws has its exception dropped (a
  // TaskGroup hands it to its waiter instead).
  using Task = std::function<void()>;

  // Starts workers threads (at least one). Throws std::system_error when not even one
  // thread can be started.
  explicit TaskPool(unsigned workers);
  // Lets the workers run every task still queued, then ends them.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  unsigned workers() const;
  // Starts workers until there are count. False when a thread could not be started: the
  // pool keeps the workers it has.
  bool growTo(unsigned count);

  // Queues task (see above for where). Throws std::bad_alloc, queuing nothing.
  void submit(Task task);

  // Whether the calling thread is one of this pool's workers.
  bool onWorkerThread() const;
  // Whether some worker waits for work that no queued task will give it: a task queued now
  // would be taken at once. A guess that may be out of date as soon as it is given.
  bool hasIdleWorker() const;

 private:
  // Starts one worker; mutex_ held.
  void startWorkerLocked();
  void work(std::size_t index);
  // The next task for worker index, or false when there is none; mutex_ held.
  bool takeLocked(std::size_t index, Task& task);

  mutable std::mutex mutex_;  // guards everything below it
  std::condition_variable queued_;
  std::deque<Task> shared_;
  std::deque<std::deque<Task>> own_;  // one per worker, by index
  std::vector<std::thread> threads_;
  std::size_t queuedCount_ = 0;  // tasks in shared_ and every own_ list
  std::size_t waiting_ = 0;      // workers waiting for a task
  bool ending_ = false;
};

}  // namespace pool
