// The delay from a step in the sound to its value at the query, through a real sound server:
// the audio library plays a file (a second of silence, then a tone) to the server's default
// output and measures that output's monitor live (BASS_RecordStart); the step is seen when the
// momentary loudness first rises above the -70 LUFS gate. The peer in the same run: parec,
// the server's own recorder, on the same monitor with 5 ms fragments, read as its bytes come;
// the step reaches it when its first sample above silence arrives. The difference is what the
// live meter adds (its 10 ms fragments, queue and measuring thread) to the server's own
// handing over; the window's 100 ms refresh comes on top on screen. Best, median and worst of
// the rounds. Needs a sound server (PULSE_SERVER) whose default output the monitor hears,
// SDL_AUDIODRIVER=pulseaudio and parec.
//
// usage: bench_live_step FILE MONITOR [ROUNDS]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PeerRecorder.h"
#include "audio/BASS.h"
#include "audio/BASSloud.h"

namespace {

using Clock = std::chrono::steady_clock;

// One round's delay in milliseconds; negative when the step was not seen in time.
double oneRound(const char* file, const char* monitor) {
  const HRECORD record = BASS_RecordStart(monitor, 0);
  if (record == 0) return -1.0;
  bench::PeerRecorder peer(monitor);
  const HLOUDNESS loudness = BASS_Loudness_Start(record, BASS_LOUDNESS_INTEGRATED, 0);
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_SAMPLE_FLOAT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  BASS_ChannelPlay(stream, FALSE);
  double delay = -1.0;
  const auto deadline = Clock::now() + std::chrono::seconds(4);
  while (Clock::now() < deadline) {
    const Clock::time_point now = Clock::now();
    float lufs = -1000.0f;
    BASS_Loudness_GetLevel(loudness, BASS_LOUDNESS_GET_WINDOW(BASS_LOUDNESS_MOMENTARY_MS), &lufs);
    if (lufs > -70.0f) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the peer's last read
      if (const auto heard = peer.soundAt()) {
        delay = std::chrono::duration<double, std::milli>(now - *heard).count();
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  BASS_StreamFree(stream);
  BASS_Loudness_Stop(loudness);
  BASS_RecordFree(record);
  // The tone still in the output's and the server's buffers dies away before the next round's
  // recorders start, or they would take it for the next step.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return delay;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_live_step FILE MONITOR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (!BASS_Init(-1, BASS_OUTPUT_RATE, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr)) {
    std::fprintf(stderr, "no output device (code %d)\n", BASS_ErrorGetCode());
    return 1;
  }
  std::vector<double> delays;
  for (int round = 0; round < rounds; ++round) {
    const double delay = oneRound(argv[1], argv[2]);
    if (delay < 0.0) {
      std::fprintf(stderr, "round %d: the step was not seen (code %d)\n", round,
                   BASS_ErrorGetCode());
      continue;
    }
    delays.push_back(delay);
  }
  BASS_Free();
  if (delays.empty()) return 1;
  std::sort(delays.begin(), delays.end());
  std::printf(
      "step to its value at the query, after parec on the same monitor: best %.1f ms, "
      "median %.1f ms, worst %.1f ms (%zu rounds)\n",
      delays.front(), delays[delays.size() / 2], delays.back(), delays.size());
  return 0;
}
