// The peak scan: one left and one right peak per display column, read from a decoder of
// its own while the measurement runs.
#include <algorithm>

#include "ui/ScanThread.h"
#include "ui/frmMain.h"

namespace {

// A full-scale level (32768) does not fit a signed 16-bit column: it is kept as 32767 so the
// column still points the right way. Other values keep their low 16 bits.
std::int16_t ColumnValue(DWORD peak) {
  return peak == 32768 ? std::int16_t{32767} : static_cast<std::int16_t>(peak & 0xFFFF);
}

}  // namespace

// Runs on a scan thread. It stops at the close request or when a newer load stops it, and
// never divides by a BytesPerColumn of 0 (the close request sets it so).
void TForm1::ScanPeakColumns(HSTREAM decoder, const std::atomic<bool>& stopThisScan) {
  DWORD lastColumn = 0;
  DWORD peakLeft = 0;
  DWORD peakRight = 0;
  DWORD index = 0;
  const DWORD lastIndex = static_cast<DWORD>(LeftPeakColumns.size()) - 1;
  while (!ScanStopRequested.load(std::memory_order_relaxed) &&
         !stopThisScan.load(std::memory_order_relaxed)) {
    const DWORD level = BASS_ChannelGetLevel(decoder);
    peakLeft = std::max(peakLeft, level & 0xFFFF);
    peakRight = std::max(peakRight, level >> 16);
    DWORD column = 0xFFFFFFFF;  // the decoder has run out
    if (BASS_ChannelIsActive(decoder) == BASS_ACTIVE_PLAYING) {
      const DWORD perColumn = BytesPerColumn;
      if (perColumn == 0) break;
      const auto position =
          static_cast<std::int64_t>(BASS_ChannelGetPosition(decoder, BASS_POS_BYTE));
      column = static_cast<DWORD>(position / static_cast<std::int64_t>(perColumn));
    }
    if (column > lastColumn) {
      ++index;
      if (!LeftPeakColumns.empty() && index <= lastIndex) {
        LeftPeakColumns[index].store(ColumnValue(peakLeft), std::memory_order_relaxed);
        RightPeakColumns[index].store(ColumnValue(peakRight), std::memory_order_relaxed);
      }
      peakLeft = 0;
      peakRight = 0;
      if (column >= ColumnCount) break;
      lastColumn = column;
    }
  }
  BASS_StreamFree(decoder);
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
  PeakDecoderChannel = OpenStreamOrMusic(AudioFileName, kPeakFlags, kPeakFlags);
  new TScanThread(PeakDecoderChannel);
}
