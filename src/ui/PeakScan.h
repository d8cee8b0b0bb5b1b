// One peak scan: reads its own decoder to the end and writes one left and one right peak
// level per display column, while the measurement runs. It owns the decoder (released when
// the scan is destroyed) and its stop flag. run() belongs to the scan thread; stop() may be
// called from any thread. The columns it writes and the values it reads are the player
// state's atomics, shared with the display.
#pragma once

#include <atomic>

#include "audio/BASS.h"
#include "ui/PlayerState.h"

class PeakScan {
 public:
  // What a scan writes and what it reads while it runs; all of it outlives the scan.
  struct Target {
    TPeakColumns& left;
    TPeakColumns& right;
    const std::atomic<DWORD>& bytesPerColumn;  // 0 ends the scan (the close request sets it)
    const std::atomic<DWORD>& columnCount;
    const std::atomic<bool>& closeRequested;  // ends every scan
  };
  // The player state's columns and values.
  static Target playerStateTarget();

  PeakScan(HSTREAM decoder, const Target& target);
  ~PeakScan();
  PeakScan(const PeakScan&) = delete;
  PeakScan& operator=(const PeakScan&) = delete;

  // Scans until the decoder runs out, the last column is written, the close request or
  // stop(). Runs once.
  void run() { runUntil(stopRequested_); }
  // The same, ending also when stop is set from outside.
  void runUntil(const std::atomic<bool>& stop);
  void stop() { stopRequested_ = true; }

 private:
  const HSTREAM decoder_;
  const Target target_;
  std::atomic<bool> stopRequested_{false};
};
