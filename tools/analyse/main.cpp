// vellacor-analyse: the window's loudness measurement for any number of files and folders,
// as text, JSON, JSON lines or CSV, several files at a time, judged against delivery
// specifications when asked. Exit status 0 when every file was measured, 1 when any failed (with
// --strict, had damaged audio) or the results could not be written, 2 on bad usage, 3 when every
// file was measured and one fails a chosen delivery specification, 128 + the signal (130 for
// Ctrl-C) when stopped, after writing the files that were done. --watch hands the run to
// WatchRun.h.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AlbumPlan.h"
#include "AlbumRun.h"
#include "Batch.h"
#include "CopyQueue.h"
#include "CutLine.h"
#include "DoneList.h"
#include "FolderTally.h"
#include "InputList.h"
#include "LiveRun.h"
#include "NormaliseRun.h"
#include "Options.h"
#include "OutputStream.h"
#include "Progress.h"
#include "Report.h"
#include "ResultWriter.h"
#include "ResumeHint.h"
#include "RunReport.h"
#include "SpecificationFile.h"
#include "StopSignals.h"
#include "TagReport.h"
#include "TagRun.h"
#include "VerdictReport.h"
#include "WatchRun.h"
#include "audio/BASS.h"
#include "audio/LoudnessFormat.h"

namespace {

constexpr int kExitFailedFile = 1;
constexpr int kExitSignalBase = 128;

// The files an earlier run measured, from its output OUT; nullopt when OUT cannot be read.
std::optional<analyse::DoneList> readDone(const std::string& donePath) {
  std::string failure;
  const auto done = analyse::DoneList::read(donePath, &failure);
  if (!done) {
    std::fprintf(stderr, "vellacor-analyse: cannot read '%s': %s\n", donePath.c_str(),
                 failure.c_str());
    return std::nullopt;
  }
  if (done->ignoredLines() > 0) {
    std::fprintf(stderr, "vellacor-analyse: %s: %zu line(s) without a result passed over\n",
                 donePath.c_str(), done->ignoredLines());
  }
  return done;
}

// The inputs less those an earlier run measured; nullopt when OUT cannot be read. The
// folders whose walk lost a file that way are added to foldersWithDone.
std::optional<std::vector<analyse::Input>> withoutDone(std::vector<analyse::Input> inputs,
                                                       const std::string& donePath,
                                                       std::set<std::string>& foldersWithDone) {
  const auto done = readDone(donePath);
  if (!done) return std::nullopt;
  if (done->empty()) return inputs;
  std::erase_if(inputs, [&](const analyse::Input& input) {
    if (!done->contains(input.path)) return false;
    if (!input.walkedFrom.empty()) foldersWithDone.insert(input.walkedFrom);
    return true;
  });
  return inputs;
}

// The specifications the options name, or nullopt after printing why they cannot be used.
std::optional<analyse::SpecificationChoice> chosenSpecifications(const analyse::Options& options) {
  analyse::SpecificationChoice choice;
  const bool wanted = options.listSpecs || !options.specIds.empty() || !options.specFiles.empty();
  if (!wanted) return choice;
  std::string error;
  if (!analyse::loadSpecifications(options.specFiles, options.specIds, choice, error)) {
    std::fprintf(stderr, "vellacor-analyse: %s\n", error.c_str());
    return std::nullopt;
  }
  return choice;
}

bool anyFails(const std::vector<verdict::Verdict>& verdicts) {
  for (const auto& verdict : verdicts) {
    if (verdict.pass == false) return true;
  }
  return false;
}

// Writes each file's result as its turn comes, with the damage warning and the verdicts of the
// chosen specifications, and keeps what the exit status needs. With --normalise a measured
// file's copy is planned here and written by the copy queue, and its result written once
// the queue hands it back, in order. Called on the thread that hands the batch's results over,
// one at a time.
struct ResultReport {
  analyse::ResultWriter& writer;
  analyse::ProgressLine& progressLine;
  bool sharesTerminal = false;  // results and the progress line on one terminal
  bool strict = false;          // damaged audio fails the file
  const std::vector<verdict::Specification>& chosen;
  analyse::NormaliseRun* normalise = nullptr;  // --normalise: a copy of each measured file
  analyse::CopyQueue* copies = nullptr;        // with normalise: where the copies are written
  analyse::RunReport* runReport = nullptr;     // --report: collects the measured files
  bool anyFailed = false;
  // Results not written: their normalised copy or their tags were stopped by Ctrl-C, so a
  // resumed run (--skip-done) measures them again.
  std::size_t copiesStopped = 0;
  bool anyFailsSpecification = false;

  void operator()(const std::string& path, const analyse::FileMeasurement& result) {
    if (result.tags && result.tags->stopped) {
      ++copiesStopped;
      return;
    }
    const bool tagsFailed = result.tags && result.tags->status == tags::TagOutcome::Status::Failed;
    anyFailed |= (!result.measured && !result.skippedAsTagged()) || (strict && result.damaged()) ||
                 tagsFailed;
    if (sharesTerminal || !result.measured || result.damaged() || tagsFailed) {
      progressLine.clear();
    }
    if (tagsFailed) {
      std::fprintf(stderr, "%s\n", analyse::tagFailureWarning(path, *result.tags).c_str());
    }
    if (result.measured && result.damaged()) {
      std::fprintf(stderr, "%s\n", analyse::damageWarning(path, result).c_str());
    }
    analyse::FileMeasurement judged = result;
    if (result.measured && !chosen.empty()) judged.verdicts = analyse::judgeAll(chosen, result);
    if (copies == nullptr) {
      deliver(path, std::move(judged));
      return;
    }
    auto plan = normalise->plan(path, judged);
    copies->addFile(path, std::move(judged), std::move(plan));
  }

  // A result ready to be written: its copy, if any, done.
  void deliver(const std::string& path, analyse::FileMeasurement result) {
    if (result.copy && result.copy->stopped) {
      // Stopped mid-copy: no result, so a resumed run measures it and writes its copy.
      ++copiesStopped;
      return;
    }
    if (result.copy && !result.copy->written()) {
      anyFailed = true;
      progressLine.clear();
      std::fprintf(stderr, "vellacor-analyse: %s: no normalised copy: %s\n", path.c_str(),
                   result.copy->error.c_str());
    }
    anyFailsSpecification |= anyFails(result.verdicts);
    if (runReport != nullptr && result.measured) runReport->add(path, result);
    if (runReport != nullptr && !result.measured && !result.skippedAsTagged()) {
      runReport->addFailure(path, result.error);
    }
    writer.write(path, result);
  }

  void deliverAlbum(const analyse::AlbumResult& album) {
    if (copies != nullptr) {
      copies->addAlbum(album);
    } else {
      writer.writeAlbum(album);
    }
  }

  // The results the copy queue has ready, written in order.
  void writeReady() {
    if (copies == nullptr) return;
    copies->takeReady([this](const std::string& path,
                             const analyse::FileMeasurement& result) { deliver(path, result); },
                      [this](const analyse::AlbumResult& album) { writer.writeAlbum(album); });
  }
};

// The notes after a run that wrote its results: how many files a walk passed over and, when
// a signal stopped it, how to go on. The exit status: a file that could not be measured wins
// over one that fails a chosen delivery specification.
int endOfRun(const analyse::FolderTally& tally, bool anyFailed, bool anyFailsSpecification,
             std::size_t handedOver, std::size_t inputCount,
             const std::vector<std::string>& arguments, const analyse::Options& options) {
  if (tally.passedOver() > 0) {
    std::fprintf(stderr, "vellacor-analyse: %zu file(s) found in folders passed over: not audio\n",
                 tally.passedOver());
  }
  if (const int signal = analyse::stopSignal(); signal != 0) {
    std::fputs(analyse::resumeHint(handedOver, inputCount, arguments, options,
                                   analyse::appendedOutputFile())
                   .c_str(),
               stderr);
    return kExitSignalBase + signal;
  }
  if (anyFailed) return kExitFailedFile;
  return anyFailsSpecification ? analyse::kExitSpecificationFailed : 0;
}

}  // namespace

// Longer than most: the run's one sequence, from the command line to the exit status, kept
// in one place so what each step hands the next stays in view.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the text shows the user's decimal separator, as the window does
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  analyse::Options options;
  if (const auto outcome = analyse::parse(argc, argv, options); !outcome.proceed) {
    return outcome.exitStatus;
  }
  const auto specifications = chosenSpecifications(options);
  if (!specifications) return analyse::kExitUsage;
  if (options.listSpecs) {
    std::fputs(analyse::specificationList(specifications->all).c_str(), stdout);
    return 0;
  }
  if (options.listDevices) return analyse::listDevices();
  if (options.live) return analyse::runLive(options, specifications->chosen);
  if (options.watchFolder) return analyse::runWatch(options, specifications->chosen);

  std::vector<analyse::Input> inputs =
      analyse::collectInputs(options.sources, options.nulSeparated);
  std::set<std::string> foldersWithDone;
  analyse::AlbumPlan albums;
  if (options.album != analyse::AlbumGrouping::None) {
    // Albums are left out, or measured again, whole.
    std::optional<analyse::DoneList> done;
    if (options.skipDonePath && !(done = readDone(*options.skipDonePath))) {
      return analyse::kExitUsage;
    }
    std::vector<std::string> walksWithDone;
    albums = analyse::planAlbums(
        inputs, options.album,
        done ? [&done](const analyse::Input& input) { return done->contains(input.path); }
             : std::function<bool(const analyse::Input&)>{},
        &walksWithDone);
    foldersWithDone.insert(walksWithDone.begin(), walksWithDone.end());
  } else if (options.skipDonePath) {
    auto remaining = withoutDone(std::move(inputs), *options.skipDonePath, foldersWithDone);
    if (!remaining) return analyse::kExitUsage;
    inputs = std::move(*remaining);
  }

  // With --tag, every result passes through the tagging, which hands it on in its turn.
  std::function<void(const std::string&, const analyse::FileMeasurement&)> deliver;
  std::optional<analyse::TagRun> tagRun;
  if (options.tagging.tag) {
    tagRun.emplace(options.tagging, options.referenceLufs, options.jobs,
                   [&deliver](const std::string& path, const analyse::FileMeasurement& result) {
                     deliver(path, result);
                   });
    const std::size_t before = inputs.size();
    inputs = tagRun->prepare(std::move(inputs), foldersWithDone, albums.albumOf);
    // Whole albums were left out: the plan is made again for the albums that remain.
    if (inputs.size() != before && options.album != analyse::AlbumGrouping::None) {
      albums = analyse::planAlbums(inputs, options.album);
    }
  }

  std::optional<analyse::NormaliseRun> normalise;
  if (options.normaliseLufs) {
    normalise.emplace(options);
    if (const auto refusal = normalise->checkFolder(inputs)) {
      std::fprintf(stderr, "vellacor-analyse: %s\n", refusal->c_str());
      return analyse::kExitUsage;
    }
  }

  analyse::OutputStream out(stdout);
  const auto writer = analyse::makeWriter(options.format, out, loudness::currentDecimalSeparator(),
                                          specifications->chosen,
                                          {options.album != analyse::AlbumGrouping::None,
                                           options.normaliseLufs.has_value(), options.tagging.tag});
  analyse::ProgressLine progressLine(analyse::stderrIsTerminal());
  const bool sharesTerminal = progressLine.enabled() && ::isatty(STDOUT_FILENO) == 1;
  analyse::FolderTally tally(inputs, std::move(foldersWithDone));
  std::size_t handedOver = 0;
  std::optional<analyse::RunReport> runReport;
  if (options.reportPath) {
    runReport.emplace(*options.reportPath, options.withTimeline, specifications->chosen,
                      inputs.size() > 1);
    if (std::string why; !runReport->folderWritable(why)) {
      std::fprintf(stderr, "vellacor-analyse: cannot write the report '%s': %s\n",
                   options.reportPath->c_str(), why.c_str());
      return kExitFailedFile;
    }
  }

  analyse::catchStopSignals();
  if (options.format == analyse::OutputFormat::JsonLines &&
      analyse::continuesCutLine(STDOUT_FILENO)) {
    out.write("\n");
  }
  writer->begin();
  std::optional<analyse::CopyQueue> copies;
  if (normalise) copies.emplace(*normalise, options.jobs);
  ResultReport report{*writer,
                      progressLine,
                      sharesTerminal,
                      options.strict,
                      specifications->chosen,
                      normalise ? &*normalise : nullptr,
                      copies ? &*copies : nullptr,
                      runReport ? &*runReport : nullptr};
  deliver = [&report](const std::string& path, const analyse::FileMeasurement& result) {
    report(path, result);
  };
  // A file's result goes through the tagging when there is one; whatever else is reported
  // waits for its turn behind the files being tagged.
  const auto reportFile = [&](const std::string& path, const analyse::FileMeasurement& result) {
    if (tagRun) {
      tagRun->fileResult(path, result);
    } else {
      report(path, result);
    }
  };
  const auto inTurn = [&tagRun](std::function<void()> work) {
    if (tagRun) {
      tagRun->inTurn(std::move(work));
    } else {
      work();
    }
  };
  analyse::AlbumRun albumRun(albums, options.referenceLufs, reportFile,
                             [&](const analyse::AlbumResult& album) {
                               inTurn([&report, album] { report.deliverAlbum(album); });
                             });
  const auto onResult = [&](std::size_t index, const analyse::FileMeasurement& result) {
    ++handedOver;
    const auto handed = tally.handOver(index, result);
    if (options.album != analyse::AlbumGrouping::None) {
      albumRun.handOver(index, inputs[index].path, result, !handed.passOver);
    } else if (!handed.passOver) {
      reportFile(inputs[index].path, result);
    }
    if (handed.folderWithoutAudio) {
      inTurn([&report, folder = *handed.folderWithoutAudio] {
        report(folder,
               analyse::failedMeasurement(BASS_ERROR_FILEOPEN, "no audio files in " + folder));
      });
    }
    report.writeReady();
    return !out.failed();
  };
  analyse::BatchSettings settings;
  settings.jobs = options.jobs;
  // The report's graph needs every file's history; an album its tracks' histograms.
  settings.measure = {options.monoAsTwoSpeakers, options.withTimeline || runReport.has_value()};
  settings.measure.withGating = options.album != analyse::AlbumGrouping::None;
  settings.measure.withTruePeakSteps = options.withTimeline;
  analyse::runBatch(
      inputs, settings, onResult,
      [&](const analyse::BatchProgress& progress) {
        report.writeReady();
        progressLine.update(progress);
      },
      [] { return analyse::stopSignal() != 0; });
  if (tagRun) tagRun->finish(analyse::stopSignal() != 0);
  if (copies) {
    // The copies still being written, the progress line counting them.
    const auto started = std::chrono::steady_clock::now();
    copies->finish(
        [&report](const std::string& path, const analyse::FileMeasurement& result) {
          report.deliver(path, result);
        },
        [&writer](const analyse::AlbumResult& album) { writer->writeAlbum(album); },
        [&](std::size_t done, std::size_t total) {
          analyse::BatchProgress progress;
          progress.filesDone = done;
          progress.filesTotal = total;
          progress.fractionDone = total > 0 ? static_cast<double>(done) / total : 1.0;
          progress.elapsed = std::chrono::steady_clock::now() - started;
          progress.currentFile = "normalised copies";
          progressLine.update(progress);
        });
  }
  progressLine.clear();
  if (albumRun.unfinishedTracks() > 0) {
    std::fprintf(stderr,
                 "vellacor-analyse: %zu track(s) of an album left unfinished not written: the "
                 "album is measured whole when the run is resumed\n",
                 albumRun.unfinishedTracks());
  }
  writer->end();
  out.finish();

  if (out.failed()) {
    std::fprintf(stderr, "vellacor-analyse: cannot write the results: %s\n", out.error().c_str());
    return kExitFailedFile;
  }
  if (runReport) {
    if (std::string why; !runReport->write(why)) {
      std::fprintf(stderr, "vellacor-analyse: cannot write the report '%s': %s\n",
                   runReport->path().c_str(), why.c_str());
      report.anyFailed = true;
    }
  }
  // The files whose results were written: not those of an album left unfinished, nor those
  // whose copy was stopped.
  const std::size_t written = handedOver - albumRun.unfinishedTracks() - report.copiesStopped;
  return endOfRun(tally, report.anyFailed, report.anyFailsSpecification, written, inputs.size(),
                  arguments, options);
}
