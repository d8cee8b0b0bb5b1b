// The background thread of one peak scan: it runs a PeakScan of its decoder and deletes
// itself afterwards (from the message loop of the thread that created it, the UI thread).
// Closing the window joins every scan thread (WaitForAll) before the engine and the display
// bitmap go away.
//
// Threads: the UI thread creates, stops, joins and (through its message loop) deletes the
// thread objects; the list of live and scanning threads is shared under one mutex. The scan
// thread alone runs FScan, and releases it (and its decoder) before it finishes; the stop
// request reaches FScan from the UI thread through its atomic flag, under the mutex, only
// while it is still scanning.
#pragma once

#include <QThread>
#include <memory>

#include "audio/BASS.h"
#include "ui/PeakScan.h"

class TScanThread : public QThread {
  Q_OBJECT

 public:
  // Starts at once, scanning PeakDecoder into the player state's columns at a lower priority
  // than the rest of the process, so that the load's measurement has the processors first
  // when they are few or busy; the scan releases the decoder. The caller keeps no reference.
  explicit TScanThread(HSTREAM PeakDecoder);
  ~TScanThread() override;

  // Blocks until every scan thread started so far has finished (its scan done, its decoder
  // released, the thread itself ended as far as Qt is concerned). UI thread only.
  static void WaitForAll();
  // Asks every running scan to stop at its next pass, then waits for them as WaitForAll
  // does: a new load does this so that two scans never write the same columns. UI thread only.
  static void StopAndWaitForAll();

 protected:
  void run() override;  // the thread body

 private:
  std::unique_ptr<PeakScan> FScan;  // its own stop flag is this scan's; the close request ends all
};
