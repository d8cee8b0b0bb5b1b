// The load's peak scan: a decoder of its own, scanned by a PeakScan on a scan thread.
#include "ui/PeakScan.h"
#include "ui/ScanThread.h"
#include "ui/frmMain.h"

// The window's entry to a scan on the calling thread, with an outside stop flag.
void TForm1::ScanPeakColumns(HSTREAM decoder, const std::atomic<bool>& stopThisScan) {
  PeakScan(decoder, PeakScan::playerStateTarget()).runUntil(stopThisScan);
}

// The load's scan steps. A running scan of an earlier load is stopped and waited for first,
// so two files never draw into the same columns, and the columns start empty.
void TForm1::StartPeakScan() {
  TScanThread::StopAndWaitForAll();
  for (size_t x = 0; x < LeftPeakColumns.size(); ++x) {
    LeftPeakColumns[x].store(0, std::memory_order_relaxed);
    RightPeakColumns[x].store(0, std::memory_order_relaxed);
  }
  constexpr DWORD kPeakFlags = BASS_UNICODE | BASS_STREAM_DECODE;
  PeakDecoderChannel = openStreamOrMusic(AudioFileName, kPeakFlags, kPeakFlags);
  new TScanThread(PeakDecoderChannel);
}
