#include "ui/ScanThread.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

std::mutex runningMutex;
std::condition_variable runningChanged;
int runningScans = 0;
std::vector<TScanThread*> runningThreads;  // guarded by runningMutex

}  // namespace

TScanThread::TScanThread(HSTREAM PeakDecoder)
    : FScan(std::make_unique<PeakScan>(PeakDecoder, PeakScan::PlayerStateTarget())) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  {
    std::lock_guard lock(runningMutex);
    ++runningScans;
    runningThreads.push_back(this);
  }
  start(QThread::NormalPriority);
}

TScanThread::~TScanThread() = default;

void TScanThread::WaitForAll() {
  std::unique_lock lock(runningMutex);
  runningChanged.wait(lock, [] { return runningScans == 0; });
}

void TScanThread::StopAndWaitForAll() {
  std::unique_lock lock(runningMutex);
  for (TScanThread* thread : runningThreads) thread->FScan->stop();
  runningChanged.wait(lock, [] { return runningScans == 0; });
}

void TScanThread::run() {
  FScan->run();
  {
    std::lock_guard lock(runningMutex);
    std::erase(runningThreads, this);  // no stop request reaches the scan after this
  }
  // The decoder goes before the count drops: the close steps wait for the count before they
  // free the engine.
  FScan.reset();
  std::lock_guard lock(runningMutex);
  --runningScans;
  runningChanged.notify_all();
}
