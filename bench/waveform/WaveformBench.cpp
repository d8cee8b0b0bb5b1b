// Two costs of the waveform, each next to its baseline in the same run:
// - one 20 ms tick (all columns, the play line and its time into the bitmap, then the copy
//   onto the display), in microseconds against the goal of 1 ms;
// - the peak scan of a whole file in times real time, against decoding the same file
//   through the same engine with nothing else done (the decode floor); goal: the scan takes
//   at most 1.5 times as long.
//
// usage: bench_waveform FILE [ROUNDS]   (QT_QPA_PLATFORM=offscreen, SDL_AUDIODRIVER=dummy)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "ui/frmMain.h"

namespace {

using bench::Stopwatch;

std::u16string Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

HSTREAM OpenDecoder(const std::u16string& name) {
  return BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
}

// The whole file through the decoder in large reads, nothing else: seconds taken.
double DecodeFloor(const std::u16string& name) {
  const HSTREAM decoder = OpenDecoder(name);
  std::vector<char> buffer(1 << 16);
  const Stopwatch start;
  while (BASS_ChannelGetData(decoder, buffer.data(), static_cast<DWORD>(buffer.size())) !=
         static_cast<DWORD>(-1)) {
  }
  const double seconds = start.seconds();
  BASS_StreamFree(decoder);
  return seconds;
}

// One scan as a load runs it, on this thread: seconds taken.
double Scan(TForm1& form, const std::u16string& name) {
  const HSTREAM decoder = OpenDecoder(name);
  const std::atomic<bool> keepGoing{false};
  const Stopwatch start;
  form.ScanPeakColumns(decoder, keepGoing);
  return start.seconds();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  QApplication application(argc, argv);
  const std::u16string name = Utf16(QString::fromLocal8Bit(argv[1]));

  TForm1 form;
  form.Timer1->stop();  // ticks are run by hand below
  form.show();
  // What a load sets up: the play channel (stopped, placed mid-file) and the column size.
  PlayChannel = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_UNICODE);
  if (PlayChannel == 0) {
    std::fprintf(stderr, "cannot open %s (error %d)\n", argv[1], BASS_ErrorGetCode());
    return 1;
  }
  const QWORD length = BASS_ChannelGetLength(PlayChannel, BASS_POS_BYTE);
  const double fileSeconds = BASS_ChannelBytes2Seconds(PlayChannel, length);
  BytesPerColumn = static_cast<DWORD>(
      std::max<QWORD>(length / ColumnCount, BASS_ChannelSeconds2Bytes(PlayChannel, 0.02)));
  BASS_ChannelSetPosition(PlayChannel, length / 2, BASS_POS_BYTE);

  // Scan and decode floor, alternating, best of rounds.
  bench::Best scans;
  bench::Best decodes;
  for (int round = 0; round < rounds; ++round) {
    decodes.add(DecodeFloor(name));
    scans.add(Scan(form, name));
  }
  const double bestScan = scans.value();
  const double bestDecode = decodes.value();

  // Ticks over the columns the scan filled.
  constexpr int kWarmUp = 50;
  constexpr int kTicks = 2000;
  std::vector<double> ticks;
  for (int tick = 0; tick < kWarmUp + kTicks; ++tick) {
    const Stopwatch start;
    form.Timer1Timer();
    if (tick >= kWarmUp) ticks.push_back(start.microseconds());
  }
  const double bestTick = bench::bestOf(ticks);

  std::printf("file: %s (%.0f s)\n", argv[1], fileSeconds);
  std::printf("tick (%u columns, marker, text, copy): best of %d %.0f us\n", ColumnCount.load(),
              kTicks, bestTick);
  std::printf("  tick / 1 ms goal: %.2f (goal <= 1.00); share of the 20 ms period: %.3f\n",
              bestTick / 1000.0, bestTick / 20000.0);
  std::printf("scan: %.0fx real time; decode floor: %.0fx real time (best of %d)\n",
              fileSeconds / bestScan, fileSeconds / bestDecode, rounds);
  std::printf("  scan time / decode time: %.2f (goal <= 1.50)\n", bestScan / bestDecode);
  form.close();
  return 0;
}
