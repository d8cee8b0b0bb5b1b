// Two costs of the loudness history on a synthesised 3-hour history (108,000 steps of 100 ms),
// each next to its goal, in microseconds:
// - opening it: the window made, fed and shown, and its first paint done (the decimated
//   curves, axes and band drawn into the graph's picture); goal 50 ms. Also a new feed into
//   the open window (a new load while it shows);
// - one 20 ms repaint while playing: the play line moved by one column and the event loop
//   run once (the old and new columns painted and flushed); goal 2 ms. Also a repaint of the whole
//   graph, the worst case.
//
// usage: bench_history [ROUNDS [PNG]]   (QT_QPA_PLATFORM=offscreen); PNG: where to save the
// 3-hour graph as drawn, to look at
#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "ui/history/HistoryCurve.h"
#include "ui/history/HistoryWindow.h"

namespace {

using bench::bestOf;
using bench::Stopwatch;

// Three hours of programme-like loudness: a slow swell, speech-like flutter in the momentary
// level, and a pause of silence every ten minutes.
std::shared_ptr<history::HistoryFeed> ThreeHours(double shift) {
  constexpr std::size_t kSteps = 108000;
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->momentary.resize(kSteps);
  feed->shortTerm.resize(kSteps);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < kSteps; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double swell = -23.0 + shift + 6.0 * std::sin(static_cast<double>(i) * 2e-4);
    const bool pause = i % 6000 < 20;
    const float silence = -std::numeric_limits<float>::infinity();
    feed->shortTerm[i] = pause ? silence : static_cast<float>(swell);
    feed->momentary[i] =
        pause ? silence : static_cast<float>(swell + (noise >> 24) / 255.0 * 12.0 - 6.0);
  }
  feed->lengthSeconds = kSteps * 0.1;
  feed->integrated = static_cast<float>(-23.0 + shift);
  feed->range = history::LevelBand{-29.0f, -17.0f};
  feed->maxMomentary = -11.0f;
  feed->maxShortTerm = -17.0f;
  feed->truePeakDb = -1.0f;
  feed->fileName = "/bench/three-hours.flac";
  return feed;
}

// Counts the paint events a widget receives, so that every figure is known to hold one.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Runs the event loop until the counted widget has been painted again.
void UntilPainted(const PaintCounter& counter, int before) {
  while (counter.paints == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QApplication application(argc, argv);
  // The window reads and writes its settings: keep them away from the user's.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

  const auto first = ThreeHours(0.0);
  const auto second = ThreeHours(2.0);
  const QSize windowSize(1200, 480);
  PaintCounter counter;

  // Opening: made, fed, shown and painted, with the event loop running as after H.
  std::vector<double> opens;
  std::vector<double> feeds;
  for (int round = 0; round < rounds + 1; ++round) {
    const Stopwatch start;
    auto window = std::make_unique<history::HistoryWindow>(nullptr);
    window->graph()->installEventFilter(&counter);
    window->resize(windowSize);
    window->setFeed(first);
    window->show();
    UntilPainted(counter, counter.paints);
    const double open = start.microseconds();
    const Stopwatch feedStart;
    window->setFeed(second);
    UntilPainted(counter, counter.paints);
    const double feed = feedStart.microseconds();
    if (round > 0) {  // the first round loads fonts and styles once
      opens.push_back(open);
      feeds.push_back(feed);
    }
  }

  history::HistoryWindow window(nullptr);
  history::HistoryGraph& graph = *window.graph();
  graph.installEventFilter(&counter);
  window.resize(windowSize);
  window.setFeed(first);
  window.show();
  UntilPainted(counter, counter.paints);
  constexpr int kWarmUp = 50;
  constexpr int kTicks = 2000;
  // 3 hours over about 1150 pixels: about 9 s a column. Each tick moves the line one column
  // on, so every tick paints (most real ticks find the line where it is and paint nothing).
  const double secondsPerColumn = first->lengthSeconds / graph.mapping().width();
  std::vector<double> ticks;
  for (int tick = 0; tick < kWarmUp + kTicks; ++tick) {
    const double at = std::fmod((tick + 0.5) * secondsPerColumn, first->lengthSeconds);
    const int before = counter.paints;
    const Stopwatch start;
    graph.setPlayPosition(at);      // asks for the old and the new column to be painted
    UntilPainted(counter, before);  // paints them and flushes them to the screen
    if (tick >= kWarmUp) ticks.push_back(start.microseconds());
  }
  std::vector<double> wholes;
  for (int tick = 0; tick < kWarmUp + kTicks / 10; ++tick) {
    const Stopwatch start;
    graph.repaint();  // the whole graph, at once
    if (tick >= kWarmUp) wholes.push_back(start.microseconds());
  }

  // The open's parts: the decimation of both curves, and the graph's picture drawn whole.
  std::vector<double> decimations;
  std::vector<double> pictures;
  for (int round = 0; round < rounds; ++round) {
    Stopwatch start;
    const auto momentary =
        history::decimatedCurve(first->momentary, first->stepSeconds, graph.mapping(), 1.0);
    const auto shortTerm =
        history::decimatedCurve(first->shortTerm, first->stepSeconds, graph.mapping(), 1.0);
    decimations.push_back(start.microseconds());
    start.restart();
    const QImage picture = graph.renderImage(1.0);
    pictures.push_back(start.microseconds());
  }

  if (argc > 2) window.savePng(QString::fromLocal8Bit(argv[2]));

  std::printf("history of %zu steps (%.0f s), window %dx%d, graph %dx%d\n", first->shortTerm.size(),
              first->lengthSeconds, windowSize.width(), windowSize.height(), graph.width(),
              graph.height());
  std::printf("open (window made, fed, shown, first paint): best of %d rounds %.0f us\n", rounds,
              bestOf(opens));
  std::printf("  open / 50 ms goal: %.3f (goal <= 1.00)\n", bestOf(opens) / 50000.0);
  std::printf("  of which: both curves decimated %.0f us, the picture drawn whole %.0f us\n",
              bestOf(decimations), bestOf(pictures));
  std::printf("new feed into the open window, painted: best %.0f us\n", bestOf(feeds));
  std::printf(
      "repaint while playing (line moved one column, painted, flushed): best of %zu %.0f us\n",
      ticks.size(), bestOf(ticks));
  std::printf("  repaint / 2 ms goal: %.3f (goal <= 1.00)\n", bestOf(ticks) / 2000.0);
  std::printf("whole graph repainted: best %.0f us\n", bestOf(wholes));
  return 0;
}
