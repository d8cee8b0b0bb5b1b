#include "LongScan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "AudioFixtures.h"
#include "Ffmpeg.h"
#include "PlaybackFixtures.h"
#include "StreamFixtures.h"
#include "ui/PlayerState.h"

const std::filesystem::path& LongFile() {
  static fixtures::TempDir dir;
  static const std::filesystem::path path = [] {
    constexpr int kRate = 48000;
    const auto wav = dir / "second.wav";
    fixtures::writeWav(wav, {kRate, 2, kRate, fixtures::sine(440.0, kRate, 0.9)});
    const auto flac = dir / "long.flac";
    // -stream_loop repeats the second; the tool writes the ten minutes in about a second.
    if (!fixtures::runFfmpeg({"-stream_loop", "599", "-i", wav.string(), flac.string()})) {
      throw std::runtime_error("ffmpeg failed");
    }
    return flac;
  }();
  return path;
}

HSTREAM OpenPeakDecoder(const std::filesystem::path& path) {
  return fixtures::openStream(path, BASS_UNICODE | BASS_STREAM_DECODE);
}

QPointer<TScanThread> StartLongScan() {
  TScanThread::StopAndWaitForAll();
  for (auto& column : LeftPeakColumns) column = kUntouchedColumn;
  for (auto& column : RightPeakColumns) column = kUntouchedColumn;
  const HSTREAM decoder = OpenPeakDecoder(LongFile());
  if (decoder == 0 || ColumnCount == 0) {
    ADD_FAILURE() << "no decoder (" << BASS_ErrorGetCode() << ") or no columns";
    return nullptr;
  }
  BytesPerColumn = static_cast<DWORD>(BASS_ChannelGetLength(decoder, BASS_POS_BYTE) / ColumnCount);
  PeakDecoderChannel = decoder;
  QPointer<TScanThread> scan = new TScanThread(decoder);
  if (!playback_test::waitUntil([] { return LeftPeakColumns[1].load() != kUntouchedColumn; })) {
    ADD_FAILURE() << "the scan wrote no column";
  }
  return scan;
}

int ThreadsNamed(const char* name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread may end between the listing and the read.
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}
