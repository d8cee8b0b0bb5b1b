// The background thread of one peak scan: it runs the window's ScanPeakColumns on its
// decoder and deletes itself afterwards. Closing the window waits for every running scan
// (WaitForAll) before the engine and the display bitmap go away.
#pragma once

#include <QThread>
#include <atomic>

#include "audio/BASS.h"

class TScanThread : public QThread {
  Q_OBJECT

 public:
  // Starts at once at normal priority; the caller keeps no reference.
  explicit TScanThread(HSTREAM PeakDecoder);

  // Blocks until the body of every scan thread started so far has returned.
  static void WaitForAll();
  // Asks every running scan to stop at its next pass, then waits for them: a new load
  // does this so that two scans never write the same columns.
  static void StopAndWaitForAll();

 protected:
  void run() override;  // the thread body

 private:
  HSTREAM Fdecoder;
  std::atomic<bool> FStopRequested{false};  // this scan only; the close request is separate
};
