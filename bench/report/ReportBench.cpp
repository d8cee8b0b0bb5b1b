// The PDF report's processor time on the thread that draws it, per page, for a batch of 100
// one-minute files (histories of 600 steps of 100 ms, an EBU R 128 verdict and a platform's
// preview each) drawn as their results come (report::PdfReportStream) into memory, summary
// included, and beside it the floor of the same number of pages that hold only the running
// header and footer, drawn in the same run; best of ROUNDS each, in milliseconds a page.
// The analyser draws these pages on its main thread beside the measuring; on processors the
// workers keep busy (bench/verdict/run.sh under taskset) this time is what the report adds.
//
// usage: bench_report [ROUNDS]   (QT_QPA_PLATFORM=offscreen)
#include <QBuffer>
#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "report/PdfPages.h"
#include "report/PdfReportStream.h"

namespace {

constexpr int kFiles = 100;
constexpr std::size_t kSteps = 600;  // a minute

verdict::Verdict judged(const char* id, const char* name, verdict::Kind kind, bool pass) {
  verdict::Verdict verdict;
  verdict.specId = id;
  verdict.specName = name;
  verdict.kind = kind;
  if (kind == verdict::Kind::Platform) {
    verdict.rule = verdict::PlaybackRule::DownOnly;
    verdict.gainDb = -2.5;
    verdict.playbackLufs = -14.0;
    return verdict;
  }
  verdict.pass = pass;
  verdict::Check integrated;
  integrated.quantity = verdict::Quantity::Integrated;
  integrated.measured = -20.5;
  integrated.min = -24.0;
  integrated.max = -22.0;
  integrated.pass = pass;
  verdict::Check peak;
  peak.quantity = verdict::Quantity::TruePeak;
  peak.measured = -3.1;
  peak.max = -1.0;
  peak.pass = true;
  verdict.checks = {integrated, peak};
  return verdict;
}

// A file's report as the analyser makes one: a programme swelling over a minute, the
// momentary level fluttering about the short-term.
report::FileReport oneMinute(int index) {
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = "/srv/delivery/episode-" + std::to_string(index) + ".wav";
  feed->lengthSeconds = 60.0;
  feed->measuredSeconds = 60.0;
  feed->stepSeconds = 0.1;
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(index);
  for (std::size_t i = 0; i < kSteps; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double swell = -21.0 + 4.0 * std::sin(static_cast<double>(i) * 2.0 * M_PI / 130.0);
    feed->shortTerm.push_back(static_cast<float>(swell));
    feed->momentary.push_back(static_cast<float>(swell + (noise >> 24) / 255.0 * 8.0 - 4.0));
  }
  feed->integrated = -20.5f;
  feed->truePeakDb = -3.1f;
  feed->samplePeakDb = -3.4f;
  feed->loudnessRangeLu = 6.2f;
  feed->maxMomentary = -14.1f;
  feed->maxShortTerm = -16.8f;
  feed->range = history::LevelBand{-24.0f, -17.8f};

  report::FileReport file;
  file.fileName = feed->fileName;
  file.sizeBytes = 10'584'044;
  file.durationSeconds = 60.0;
  file.format = {"PCM signed 16-bit little-endian", 44100, 2, 16, false};
  file.values = {-20.5, -19.0, -18.2, 6.2, -3.4, -3.1, -14.1, -16.8, 17.4};
  file.verdicts = {judged("ebu-r128", "EBU R 128", verdict::Kind::Delivery, index % 3 == 0),
                   judged("spotify", "Spotify (normal)", verdict::Kind::Platform, false)};
  file.history = feed;
  return file;
}

// Milliseconds of this thread's processor time for the whole report, per file page.
double reportRound(const std::vector<report::FileReport>& files) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bench::Stopwatch watch(bench::TimeKind::ThreadProcessor);
  report::PdfReportStream stream(buffer,
                                 {QStringLiteral("2027-01-01 12:00 UTC"), QStringLiteral("0")});
  for (const report::FileReport& file : files) stream.add(file);
  QString error;
  if (!stream.finish(&error)) std::fprintf(stderr, "bench_report: %s\n", qPrintable(error));
  return watch.seconds() * 1e3 / kFiles;
}

// The same number of pages with nothing but their frame: what a page costs at least.
double framesRound(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bench::Stopwatch watch(bench::TimeKind::ThreadProcessor);
  QPdfWriter writer(&buffer);
  report::PdfPages frames(writer, QStringLiteral("2027-01-01 12:00 UTC  \u00b7  Vellacor 0"));
  for (int i = 0; i < pages; ++i) frames.addSection(QStringLiteral("episode.wav"));
  frames.print();
  return watch.seconds() * 1e3 / kFiles;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<report::FileReport> files;
  for (int i = 0; i < kFiles; ++i) files.push_back(oneMinute(i));
  reportRound(files);  // the faces loaded, the caches warm
  bench::Best report;
  bench::Best frames;
  for (int round = 0; round < rounds; ++round) {
    report.add(reportRound(files));
    frames.add(framesRound(kFiles + 3));
  }
  std::printf("report of %d one-minute files, per file page (summary included):\n", kFiles);
  std::printf("  pages as drawn        %6.3f ms\n", report.value());
  std::printf("  frames alone (floor)  %6.3f ms   ratio %.1f\n", frames.value(),
              report.value() / frames.value());
  return 0;
}
