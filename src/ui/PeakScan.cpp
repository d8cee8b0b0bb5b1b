#include "ui/PeakScan.h"

#include <algorithm>
#include <cstdint>

namespace {

// A full-scale level (32768) does not fit a signed 16-bit column: it is kept as 32767 so the
// column still points the right way. Other values keep their low 16 bits.
std::int16_t columnValue(DWORD peak) {
  return peak == 32768 ? std::int16_t{32767} : static_cast<std::int16_t>(peak & 0xFFFF);
}

}  // namespace

PeakScan::Target PeakScan::playerStateTarget() {
  return {LeftPeakColumns, RightPeakColumns, BytesPerColumn, ColumnCount, ScanStopRequested};
}

PeakScan::PeakScan(HSTREAM decoder, const Target& target) : decoder_(decoder), target_(target) {}

PeakScan::~PeakScan() { BASS_StreamFree(decoder_); }

// Each level read decodes the next 20 ms; a column is written once the decoder's position
// has passed its end. Never divides by a bytes-per-column of 0.
void PeakScan::runUntil(const std::atomic<bool>& stop) {
  DWORD lastColumn = 0;
  DWORD peakLeft = 0;
  DWORD peakRight = 0;
  DWORD index = 0;
  const DWORD lastIndex = static_cast<DWORD>(target_.left.size()) - 1;
  while (!target_.closeRequested.load(std::memory_order_relaxed) &&
         !stop.load(std::memory_order_relaxed) && !stopRequested_.load(std::memory_order_relaxed)) {
    const DWORD level = BASS_ChannelGetLevel(decoder_);
    peakLeft = std::max(peakLeft, level & 0xFFFF);
    peakRight = std::max(peakRight, level >> 16);
    DWORD column = 0xFFFFFFFF;  // the decoder has run out
    if (BASS_ChannelIsActive(decoder_) == BASS_ACTIVE_PLAYING) {
      const DWORD perColumn = target_.bytesPerColumn;
      if (perColumn == 0) break;
      const auto position =
          static_cast<std::int64_t>(BASS_ChannelGetPosition(decoder_, BASS_POS_BYTE));
      column = static_cast<DWORD>(position / static_cast<std::int64_t>(perColumn));
    }
    if (column > lastColumn) {
      ++index;
      if (!target_.left.empty() && index <= lastIndex) {
        target_.left[index].store(columnValue(peakLeft), std::memory_order_relaxed);
        target_.right[index].store(columnValue(peakRight), std::memory_order_relaxed);
      }
      peakLeft = 0;
      peakRight = 0;
      if (column >= target_.columnCount) break;
      lastColumn = column;
    }
  }
}
