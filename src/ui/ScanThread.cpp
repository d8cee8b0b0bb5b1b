#include "ui/ScanThread.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "ui/frmMain.h"

namespace {

std::mutex runningMutex;
std::condition_variable runningChanged;
int runningScans = 0;
std::vector<TScanThread*> runningThreads;  // guarded by runningMutex

}  // namespace

TScanThread::TScanThread(HSTREAM PeakDecoder) : Fdecoder(PeakDecoder) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  {
    std::lock_guard lock(runningMutex);
    ++runningScans;
    runningThreads.push_back(this);
  }
  start(QThread::NormalPriority);
}

void TScanThread::WaitForAll() {
  std::unique_lock lock(runningMutex);
  runningChanged.wait(lock, [] { return runningScans == 0; });
}

void TScanThread::StopAndWaitForAll() {
  std::unique_lock lock(runningMutex);
  for (TScanThread* thread : runningThreads) thread->FStopRequested = true;
  runningChanged.wait(lock, [] { return runningScans == 0; });
}

void TScanThread::run() {
  if (Form1 != nullptr) Form1->ScanPeakColumns(Fdecoder, FStopRequested);
  std::lock_guard lock(runningMutex);
  std::erase(runningThreads, this);
  --runningScans;
  runningChanged.notify_all();
}
