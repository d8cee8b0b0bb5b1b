#include "ui/ScanThread.h"

#include <condition_variable>
#include <mutex>

#include "ui/frmMain.h"

namespace {

std::mutex runningMutex;
std::condition_variable runningChanged;
int runningScans = 0;

}  // namespace

TScanThread::TScanThread(HSTREAM PeakDecoder) : Fdecoder(PeakDecoder) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  {
    std::lock_guard lock(runningMutex);
    ++runningScans;
  }
  start(QThread::NormalPriority);
}

void TScanThread::WaitForAll() {
  std::unique_lock lock(runningMutex);
  runningChanged.wait(lock, [] { return runningScans == 0; });
}

void TScanThread::run() {
  if (Form1 != nullptr) Form1->ScanPeakColumns(Fdecoder);
  std::lock_guard lock(runningMutex);
  --runningScans;
  runningChanged.notify_all();
}
