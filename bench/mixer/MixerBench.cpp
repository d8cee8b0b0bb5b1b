// CPU time of the mixing thread while one file plays at real-time pace on SDL's disk
// driver (writing to /dev/null), against the same thread idling with nothing to play,
// measured in the same run. Also the decode-ahead thread's share.
//
// usage: bench_mixer FILE [SECONDS]
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "audio/BASS.h"

namespace {

// Clock ticks (user + system) of every thread of this process whose name starts with prefix.
long threadTicks(const std::string& prefix) {
  long ticks = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    const auto close = stat.rfind(')');
    long fields[13] = {};
    if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                    &fields[0], &fields[1]) == 2) {
      ticks += fields[0] + fields[1];
    }
  }
  closedir(tasks);
  return ticks;
}

struct Share {
  double mixer;  // fraction of one core
  double feeder;
};

Share measure(double seconds) {
  const long mixerBefore = threadTicks("SDLAudioP");
  const long feederBefore = threadTicks("vellacor-feed");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double perTick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return {(threadTicks("SDLAudioP") - mixerBefore) * perTick / seconds,
          (threadTicks("vellacor-feed") - feederBefore) * perTick / seconds};
}

void loopToStart(HSYNC, DWORD channel, DWORD, void*) { BASS_ChannelSetPosition(channel, 0, 0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  unsetenv("SDL_DISKAUDIODELAY");  // the driver then keeps the device's pace
  if (BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
    return 1;
  }
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, 0);
  if (stream == 0) {
    std::fprintf(stderr, "cannot open %s: %d\n", argv[1], BASS_ErrorGetCode());
    return 1;
  }
  BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, loopToStart, nullptr);

  const Share idle = measure(seconds);
  BASS_ChannelPlay(stream, FALSE);
  const Share playing = measure(seconds);
  const QWORD position = BASS_ChannelGetPosition(stream, 0);
  BASS_Free();

  std::printf("mixing thread, idle:    %.3f %% of one core\n", idle.mixer * 100);
  std::printf("mixing thread, playing: %.3f %% of one core (goal <= 1 %%), %.2f x idle\n",
              playing.mixer * 100, idle.mixer > 0 ? playing.mixer / idle.mixer : 0.0);
  std::printf("decode-ahead thread:    %.3f %% of one core\n", playing.feeder * 100);
  std::printf("(played to byte %llu of the file, looping)\n",
              static_cast<unsigned long long>(position));
  return 0;
}
