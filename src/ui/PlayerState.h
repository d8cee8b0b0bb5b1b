// The one process-wide record shared by the window's handlers, the peak scan threads and
// the audio library's end-of-play procedure. There is no lock: every scalar shared between
// threads is atomic (each is an independent value, so relaxed order would do), and the
// column arrays hold atomic 16-bit elements written and read whole.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/BASS.h"

// One peak level per display column, full scale 32768 stored in signed 16 bits.
using TPeakColumns = std::vector<std::atomic<std::int16_t>>;

extern std::atomic<WId> MainWindowHandle;  // the main window's system handle
extern QString AppFolder;      // the folder of the bundled Quillamore.wav (beside the executable,
                               // else the data folder), ending in "/"; main thread only
extern QString AudioFileName;  // the file of the current load; main thread only
extern std::atomic<HSTREAM> DecodeChannel;       // measuring channel of the current load
extern std::atomic<DWORD> LoudnessHandle;        // loudness measurement on DecodeChannel
extern std::atomic<DWORD> PlayChannel;           // stream or module being played
extern std::atomic<HSTREAM> PeakDecoderChannel;  // channel the latest scan reads
extern std::atomic<QWORD> LoopStart;  // bytes of PlayChannel where the end loops back to; 64-bit,
                                      // as long multichannel files pass 4 GiB
extern std::atomic<DWORD> BytesPerColumn;    // bytes of PlayChannel per column; 0: none/closing
extern std::atomic<bool> ScanStopRequested;  // set at close, never reset
extern std::atomic<DWORD> ColumnCount;       // width of the display in pixels at creation
extern TPeakColumns LeftPeakColumns;         // ColumnCount elements after window creation
extern TPeakColumns RightPeakColumns;        // ColumnCount elements after window creation
extern std::unique_ptr<QImage> WaveBitmap;   // the display's off-screen picture; main thread

// Puts every field back to its start value, as at program start (the window's tests create
// several windows in one process).
void resetPlayerState();
