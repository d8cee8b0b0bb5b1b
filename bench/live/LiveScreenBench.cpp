// The delay from a step in the sound to its value on screen: the live meter's window
// (offscreen) measures a sound server's monitor while the audio library plays a file (a second
// of silence, then a tone) to that server's output; the step is on screen when the momentary
// value's label first shows a level above the -70 LUFS gate. The peer in the same run is
// parec on the same monitor (PeerRecorder.h); the difference is what the live meter adds to the
// server's own handing over: its fragments, queue, measuring thread and 100 ms refresh. Best,
// median and worst of the rounds. Needs a sound server (PULSE_SERVER) whose default output the
// monitor hears, SDL_AUDIODRIVER=pulseaudio, and parec.
//
// usage: bench_live_screen FILE MONITOR [ROUNDS]
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PeerRecorder.h"
#include "audio/BASS.h"
#include "ui/live/LiveWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// The momentary level the window shows, LUFS; negative infinity for none or silence.
double shownMomentary(const live::LiveWindow& window) {
  const QString text = window.valueLabel(live::LiveWindow::Value::Momentary)->text();
  bool number = false;
  const double value = QLocale::c().toDouble(text.section(u' ', 0, 0), &number);
  return number ? value : -INFINITY;
}

// Turns the event loop for about seconds, or until done() holds.
template <typename Done>
bool runFor(double seconds, Done done) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    if (done()) return true;
  }
  return false;
}

double oneRound(live::LiveWindow& window, const char* file, const char* monitor) {
  bench::PeerRecorder peer(monitor);
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_SAMPLE_FLOAT);
  runFor(0.3, [] { return false; });
  BASS_ChannelPlay(stream, FALSE);
  double delay = -1.0;
  if (runFor(4.0, [&] { return shownMomentary(window) > -70.0; })) {
    const Clock::time_point shown = Clock::now();
    runFor(0.05, [] { return false; });  // the peer's last read
    if (const auto heard = peer.soundAt()) {
      delay = std::chrono::duration<double, std::milli>(shown - *heard).count();
    }
  }
  BASS_StreamFree(stream);
  // The tone dies away, and the momentary value with it, before the next round.
  runFor(3.0, [&] { return shownMomentary(window) < -70.0; });
  runFor(0.5, [] { return false; });
  return delay;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Vellacor-bench"));
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_live_screen FILE MONITOR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (!BASS_Init(-1, BASS_OUTPUT_RATE, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr)) {
    std::fprintf(stderr, "no output device (code %d)\n", BASS_ErrorGetCode());
    return 1;
  }
  std::vector<double> delays;
  {
    live::LiveWindow window(nullptr);
    window.show();
    if (!runFor(5.0, [&] { return window.measurement().running(); })) {
      std::fprintf(stderr, "the live meter did not start: %s\n",
                   window.statusLabel()->text().toUtf8().constData());
      BASS_Free();
      return 1;
    }
    for (int round = 0; round < rounds; ++round) {
      const double delay = oneRound(window, argv[1], argv[2]);
      if (delay >= 0.0) delays.push_back(delay);
    }
  }
  BASS_Free();
  if (delays.empty()) return 1;
  std::sort(delays.begin(), delays.end());
  std::printf(
      "step to its value on screen, after parec on the same monitor: best %.1f ms, "
      "median %.1f ms, worst %.1f ms (%zu rounds; goal: at most 150 ms)\n",
      delays.front(), delays[delays.size() / 2], delays.back(), delays.size());
  return 0;
}
