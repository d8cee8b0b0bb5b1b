// The work-stealing pool the batch's files and a long file's later parts share: every task
// runs once, on a worker; the shared list in order; a worker's own list newest first for
// itself and oldest first for a thief; no task lost at the pool's end; groups that wait,
// cancel and hand on a task's exception. Also run under ThreadSanitizer (label tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pool/SharedPool.h"
#include "pool/TaskGroup.h"
#include "pool/TaskPool.h"

namespace {

using namespace std::chrono_literals;

// A latch a task waits on until the test opens it.
class Gate {
 public:
  // Notified under the lock: a waiter that returns may destroy the gate at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What ran, in order, and on which thread.
class RunLog {
 public:
  void add(int task) {
    std::lock_guard lock(mutex_);
    entries_.push_back({task, std::this_thread::get_id()});
    changed_.notify_all();  // under the lock, as Gate::open
  }
  void waitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entries_.size() >= count; });
  }
  std::vector<int> tasks() {
    std::lock_guard lock(mutex_);
    std::vector<int> tasks;
    for (const auto& entry : entries_) tasks.push_back(entry.task);
    return tasks;
  }
  // The tasks each thread ran, in the order it ran them.
  std::vector<std::vector<int>> byThread() {
    std::lock_guard lock(mutex_);
    std::vector<std::thread::id> threads;
    std::vector<std::vector<int>> runs;
    for (const auto& entry : entries_) {
      auto at = std::find(threads.begin(), threads.end(), entry.thread);
      if (at == threads.end()) {
        threads.push_back(entry.thread);
        runs.emplace_back();
        at = threads.end() - 1;
      }
      runs[static_cast<std::size_t>(at - threads.begin())].push_back(entry.task);
    }
    return runs;
  }

 private:
  struct Entry {
    int task;
    std::thread::id thread;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

TEST(TaskPool, TasksFromOutsideRunOnceOnAWorkerInTheOrderQueued) {
  RunLog log;
  std::atomic<bool> onWorker{true};
  {
    pool::TaskPool workers(1);
    EXPECT_EQ(workers.workers(), 1u);
    EXPECT_FALSE(workers.onWorkerThread());
    for (int i = 0; i < 100; ++i) {
      workers.submit([&, i] {
        if (!workers.onWorkerThread()) onWorker = false;
        log.add(i);
      });
    }
  }  // the pool's end runs what is still queued
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(log.tasks(), expected);
  EXPECT_TRUE(onWorker);
}

// Idle is a worker waiting with no task queued for it: not while it runs one, nor while a task
// waits that it will take.
TEST(TaskPool, TellsWhetherAWorkerIsIdle) {
  pool::TaskPool workers(1);
  const auto becomes = [&](bool idle) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
      if (workers.hasIdleWorker() == idle) return true;
    }
    return false;
  };
  EXPECT_TRUE(becomes(true));
  Gate running, release;
  workers.submit([&] {
    running.open();
    release.wait();
  });
  running.wait();
  EXPECT_FALSE(workers.hasIdleWorker());
  workers.submit([] {});  // waits behind the running one
  EXPECT_FALSE(workers.hasIdleWorker());
  release.open();
  EXPECT_TRUE(becomes(true));
}

// A worker that offers parts on its own list takes them back newest first, while an idle
// worker steals them oldest first: the two meet in the middle, and each part runs once.
TEST(TaskPool, AnIdleWorkerStealsTheOldestOfAnotherWorkersOwnTasks) {
  RunLog log;
  Gate stolen;
  pool::TaskPool workers(2);
  Gate offerDone;
  workers.submit([&] {
    for (int part = 1; part <= 8; ++part) {
      workers.submit([&, part] {
        log.add(part);
        if (part == 1) stolen.open();
      });
    }
    offerDone.open();
    stolen.wait();  // the other worker, idle, has stolen the oldest part
  });
  offerDone.wait();
  log.waitForCount(8);
  const auto runs = log.byThread();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().front(), 1);  // stolen first: the oldest
  std::vector<int> all = log.tasks();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (const auto& run : runs) {
    // The thief goes up from the oldest, the owner down from the newest.
    EXPECT_TRUE(std::is_sorted(run.begin(), run.end()) || std::is_sorted(run.rbegin(), run.rend()));
  }
}

TEST(TaskPool, TasksQueuedFromManyThreadsAllRun) {
  std::atomic<int> ran{0};
  {
    pool::TaskPool workers(3);
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&] {
        for (int i = 0; i < 250; ++i) workers.submit([&] { ++ran; });
      });
    }
    for (auto& thread : submitters) thread.join();
  }
  EXPECT_EQ(ran.load(), 1000);
}

TEST(TaskPool, ATaskThatThrowsLeavesItsWorkerTakingTheNext) {
  RunLog log;
  pool::TaskPool workers(1);
  workers.submit([] { throw std::runtime_error("a task's own failure"); });
  workers.submit([] { throw std::bad_alloc(); });
  workers.submit([&] { log.add(1); });
  log.waitForCount(1);
  EXPECT_EQ(log.tasks(), std::vector<int>{1});
}

TEST(TaskPool, GrowsToMoreWorkersAndNeverShrinks) {
  pool::TaskPool workers(1);
  EXPECT_TRUE(workers.growTo(3));
  EXPECT_EQ(workers.workers(), 3u);
  EXPECT_TRUE(workers.growTo(2));
  EXPECT_EQ(workers.workers(), 3u);
  // Three tasks that wait for one another run at once only on three workers.
  std::atomic<int> arrived{0};
  Gate all;
  {
    pool::TaskGroup group(workers);
    for (int i = 0; i < 3; ++i) {
      group.submit([&] {
        if (++arrived == 3) all.open();
        all.wait();
      });
    }
    group.wait();
  }
  EXPECT_EQ(arrived.load(), 3);
}

TEST(TaskGroup, WaitsForEveryTaskAndCancelPassesOverThoseNotStarted) {
  pool::TaskPool workers(1);
  Gate release;
  std::atomic<int> ran{0};
  pool::TaskGroup group(workers);
  group.submit([&] {
    release.wait();
    ++ran;
  });
  for (int i = 0; i < 10; ++i) group.submit([&] { ++ran; });
  group.cancel();  // the first is running or about to: only the ten queued are passed over
  release.open();
  group.wait();
  EXPECT_LE(ran.load(), 1);
}

TEST(TaskGroup, HandsOnTheFirstExceptionOnceAndRunsTheRest) {
  pool::TaskPool workers(1);
  std::atomic<int> ran{0};
  pool::TaskGroup group(workers);
  group.submit([] { throw std::bad_alloc(); });
  group.submit([] { throw std::runtime_error("second"); });
  group.submit([&] { ++ran; });
  EXPECT_THROW(group.wait(), std::bad_alloc);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NO_THROW(group.wait());  // handed on once
}

TEST(SharedPool, IsOnePoolGrownToTheMostAskedFor) {
  pool::TaskPool& first = pool::sharedPool(2);
  pool::TaskPool& again = pool::sharedPool(1);
  EXPECT_EQ(&first, &again);
  EXPECT_GE(again.workers(), 2u);
  std::atomic<bool> ran{false};
  {
    pool::TaskGroup group(again);
    group.submit([&] { ran = true; });
    group.wait();
  }
  EXPECT_TRUE(ran);
}

}  // namespace
