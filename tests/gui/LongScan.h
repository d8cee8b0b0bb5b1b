// A peak scan that is still running when a test acts: ten minutes of a loud tone, scanned on
// a scan thread as a load starts it, and the scan threads the process still runs.
#pragma once

#include <QPointer>
#include <cstdint>
#include <filesystem>

#include "audio/BASS.h"
#include "ui/ScanThread.h"

// The value StartLongScan writes into every column before the scan starts: a column that
// still holds it was never written by the scan.
constexpr std::int16_t kUntouchedColumn = 7777;

// Ten minutes of a 440 Hz sine at 0.9 of full scale as stereo 48 kHz FLAC, written once per
// process into a temporary folder.
const std::filesystem::path& LongFile();

// A decoding channel of path with the flags the load's scan uses; 0 on failure.
HSTREAM OpenPeakDecoder(const std::filesystem::path& path);

// Starts a scan of the long file as a load does (earlier scans stopped and waited for, the
// decoder in PeakDecoderChannel, the columns spanning the file), with every column set to
// kUntouchedColumn first; returns once the scan has written column 1. Needs a window's
// columns. Null, with a test failure, when the scan could not start.
QPointer<TScanThread> StartLongScan();

// The threads of this process whose name is name (a QThread takes its class's name).
int ThreadsNamed(const char* name);
