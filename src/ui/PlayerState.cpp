#include "ui/PlayerState.h"

std::atomic<WId> MainWindowHandle{0};
QString AppFolder;
QString AudioFileName;
std::atomic<HSTREAM> DecodeChannel{0};
std::atomic<DWORD> LoudnessHandle{0};
std::atomic<DWORD> PlayChannel{0};
std::atomic<HSTREAM> PeakDecoderChannel{0};
std::atomic<QWORD> LoopStart{0};
std::atomic<DWORD> BytesPerColumn{0};
std::atomic<bool> ScanStopRequested{false};
std::atomic<DWORD> ColumnCount{0};
TPeakColumns LeftPeakColumns;
TPeakColumns RightPeakColumns;
std::unique_ptr<QImage> WaveBitmap;

void resetPlayerState() {
  MainWindowHandle = 0;
  AppFolder.clear();
  AudioFileName.clear();
  DecodeChannel = 0;
  LoudnessHandle = 0;
  PlayChannel = 0;
  PeakDecoderChannel = 0;
  LoopStart = 0;
  BytesPerColumn = 0;
  ScanStopRequested = false;
  ColumnCount = 0;
  LeftPeakColumns.clear();
  RightPeakColumns.clear();
  WaveBitmap.reset();
}
