// Through a real sound server: the test starts its own PulseAudio with a null sink,
// records the sink's monitor with parec, plays a tone through the engine and checks
// what the server received. Both processes are started and stopped by PID.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "PlaybackFixtures.h"

extern char** environ;

using namespace playback_test;

namespace {

bool onPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A child process, stopped and reaped by its PID when this goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waitUntil([this] { return waitpid(pid_, nullptr, WNOHANG) != 0; },
                   std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
    pclose(pipe);
  }
  return text;
}

// The null sink's current latency in microseconds, or -1 before the server answers.
long sinkLatency(const std::string& server) {
  static const std::regex latency(R"(Latency: (\d+) usec)");
  const std::string sinks = commandOutput("pactl -s " + server + " list sinks 2>/dev/null");
  std::smatch match;
  return std::regex_search(sinks, match, latency) ? std::stol(match[1]) : -1;
}

TEST(PulseAudio, ToneReachesTheServerAtItsFrequencyAndLevel) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "libpulse is not built for ThreadSanitizer: its own threads read as races";
#endif
  if (!onPath("pulseaudio") || !onPath("parec") || !onPath("pactl")) {
    GTEST_SKIP() << "pulseaudio, parec and pactl are needed (scripts/install-deps.sh)";
  }
  fixtures::TempDir dir;
  const std::string socket = (dir / "native").string();
  const std::string server = "unix:" + socket;
  // The server keeps its state and cookie in the test's folder, not the user's.
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  Child pulse({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "-L",
               "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
               "module-null-sink sink_name=vellacor format=float32le rate=48000 channels=2"},
              dir / "pulseaudio.log");
  ASSERT_TRUE(pulse.started());
  ASSERT_TRUE(waitUntil([&] { return sinkLatency(server) >= 0; })) << "the server did not start";

  const auto recording = dir / "monitor.raw";
  Child parec({"parec", "-s", server, "-d", "vellacor.monitor", "--format=float32le",
               "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"},
              recording);
  ASSERT_TRUE(parec.started());
  ASSERT_TRUE(waitUntil([&] {
    const long latency = sinkLatency(server);
    return latency >= 0 && latency < 50000;
  })) << "the recording did not bring the sink's latency down";

  constexpr int kRate = 44100;
  constexpr double kFrequency = 1000.0;
  constexpr double kAmplitude = 0.5;
  const auto tone = dir / "tone.wav";
  fixtures::writeWav(tone, {kRate, 2, kRate, fixtures::sine(kFrequency, kRate, kAmplitude)});

  useAudioDriver("pulseaudio");
  setenv("PULSE_SERVER", server.c_str(), 1);
  setenv("PULSE_LATENCY_MSEC", "100", 1);
  ASSERT_EQ(BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr), TRUE)
      << "error " << BASS_ErrorGetCode();
  const HSTREAM stream = openStream(tone, kPlayStream);
  ASSERT_NE(stream, 0u);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED; }));
  // The server's latency, longer on a busy machine.
  std::this_thread::sleep_for(fixtures::scaledDeadline(std::chrono::milliseconds(400)));
  EXPECT_EQ(BASS_Free(), TRUE);
  parec.stop();
  pulse.stop();

  const std::vector<float> heard = readRecording(recording);
  std::size_t first = 0;
  std::size_t last = 0;
  for (std::size_t f = 0; f < heard.size() / 2; ++f) {
    if (std::fabs(heard[2 * f]) > 0.1f) {
      if (first == 0) first = f;
      last = f;
    }
  }
  ASSERT_GT(last, first + 48000 / 2) << "less than half the tone was recorded";
  // The middle of the tone: away from the edges, where a few ms can be lost.
  const std::size_t from = first + 4800;
  const std::size_t to = last - 4800;
  int crossings = 0;
  double peak = 0.0;
  double energy = 0.0;
  for (std::size_t f = from; f < to; ++f) {
    const float left = heard[2 * f];
    EXPECT_NEAR(left, heard[2 * f + 1], 1e-6) << "frame " << f;
    peak = std::max(peak, static_cast<double>(std::fabs(left)));
    energy += static_cast<double>(left) * left;
    if ((left >= 0.0f) != (heard[2 * (f - 1)] >= 0.0f)) ++crossings;
  }
  const double seconds = static_cast<double>(to - from) / 48000;
  EXPECT_NEAR(crossings / 2.0 / seconds, kFrequency, 5.0);
  EXPECT_NEAR(peak, kAmplitude, 0.02);
  EXPECT_NEAR(std::sqrt(energy / static_cast<double>(to - from)), kAmplitude / std::sqrt(2.0),
              0.01);
}

}  // namespace
