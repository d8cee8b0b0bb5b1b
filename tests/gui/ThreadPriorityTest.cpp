#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/ThreadPriority.h"

namespace {

int niceOf(pid_t thread) { return getpriority(PRIO_PROCESS, static_cast<id_t>(thread)); }

// The scan threads lower themselves this way: the fault to catch is a lowered process (or
// main thread, whose id is the process's), which would slow the window and its measurement.
TEST(ThreadPriority, LowersTheCallingThreadAlone) {
  const pid_t mainThread = gettid();
  const int mainBefore = niceOf(mainThread);
  if (mainBefore >= 19) GTEST_SKIP() << "the test already runs at the lowest priority";
  bool lowered = false;
  int workerBefore = 0;
  int workerAfter = 0;
  int mainWhileLowered = 0;
  std::thread worker([&] {
    workerBefore = niceOf(gettid());
    lowered = platform::lowerThisThreadPriority(5);
    workerAfter = niceOf(gettid());
    mainWhileLowered = niceOf(mainThread);
  });
  worker.join();
  EXPECT_TRUE(lowered);
  EXPECT_EQ(workerBefore, mainBefore);  // a new thread starts at its creator's value
  EXPECT_GT(workerAfter, workerBefore);
  EXPECT_EQ(mainWhileLowered, mainBefore);
}

}  // namespace
