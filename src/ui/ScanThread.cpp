#include "ui/ScanThread.h"

#include <mutex>
#include <vector>

#include "platform/ThreadPriority.h"

namespace {

// Nice steps a scan thread runs below the rest of the process. The scan decodes the whole file
// beside the load's measurement; ten steps give it a tenth of the weight of each measuring
// thread (110 against 1024 in the kernel's fair scheduler), so on two busy processors the
// values come about as soon as with no scan at all, and the waveform completes right after.
// Processors that are free run the scan in full, as before.
constexpr int kScanPriorityDrop = 10;

std::mutex threadsMutex;
// Every scan thread object not yet destroyed: the ones WaitForAll joins.
std::vector<TScanThread*> liveThreads;  // guarded by threadsMutex
// The ones whose scan has not returned yet: a stop request still reaches them.
std::vector<TScanThread*> scanningThreads;  // guarded by threadsMutex

}  // namespace

TScanThread::TScanThread(HSTREAM PeakDecoder)
    : FScan(std::make_unique<PeakScan>(PeakDecoder, PeakScan::playerStateTarget())) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  {
    std::lock_guard lock(threadsMutex);
    liveThreads.push_back(this);
    scanningThreads.push_back(this);
  }
  start(QThread::NormalPriority);
}

TScanThread::~TScanThread() {
  std::lock_guard lock(threadsMutex);
  std::erase(liveThreads, this);
}

// The objects are destroyed only by the message loop of the thread that created them (the
// finished signal's deleteLater), which cannot turn while that thread waits here: every
// pointer taken stays valid through the waits.
void TScanThread::WaitForAll() {
  std::vector<TScanThread*> threads;
  {
    std::lock_guard lock(threadsMutex);
    threads = liveThreads;
  }
  for (TScanThread* thread : threads) thread->wait();
}

void TScanThread::StopAndWaitForAll() {
  {
    std::lock_guard lock(threadsMutex);
    for (TScanThread* thread : scanningThreads) thread->FScan->stop();
  }
  WaitForAll();
}

void TScanThread::run() {
  // Qt's thread priorities do not change a normal Linux thread's share of the processors
  // (only IdlePriority does, and that one waits behind every other process on the machine):
  // the nice value does, and it is the thread's own, so the scan thread sets it on itself.
  platform::lowerThisThreadPriority(kScanPriorityDrop);
  FScan->run();
  {
    std::lock_guard lock(threadsMutex);
    std::erase(scanningThreads, this);  // no stop request reaches the scan after this
  }
  // The decoder goes with the scan, on this thread, before the thread finishes: the close
  // steps join the thread before they free the engine.
  FScan.reset();
}
