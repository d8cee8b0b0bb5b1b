// vellacor-analyse: the window's loudness measurement for any number of files and folders,
// as text, JSON, JSON lines or CSV, several files at a time. Exit status 0 when every file
// was measured, 1 when any failed or the results could not be written, 2 on bad usage,
// 128 + the signal (130 for Ctrl-C) when stopped, after writing the files that were done.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Batch.h"
#include "CutLine.h"
#include "DoneList.h"
#include "FolderTally.h"
#include "InputList.h"
#include "Options.h"
#include "OutputStream.h"
#include "Progress.h"
#include "ResultWriter.h"
#include "ResumeHint.h"
#include "StopSignals.h"
#include "audio/BASS.h"
#include "audio/LoudnessFormat.h"

namespace {

constexpr int kExitFailedFile = 1;
constexpr int kExitSignalBase = 128;

// The inputs less those an earlier run measured; nullopt when OUT cannot be read. The
// folders whose walk lost a file that way are added to foldersWithDone.
std::optional<std::vector<analyse::Input>> withoutDone(std::vector<analyse::Input> inputs,
                                                       const std::string& donePath,
                                                       std::set<std::string>& foldersWithDone) {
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
  if (done->empty()) return inputs;
  std::erase_if(inputs, [&](const analyse::Input& input) {
    if (!done->contains(input.path)) return false;
    if (!input.walkedFrom.empty()) foldersWithDone.insert(input.walkedFrom);
    return true;
  });
  return inputs;
}

// The notes after a run that wrote its results: how many files a walk passed over and, when
// a signal stopped it, how to go on. The exit status.
int endOfRun(const analyse::FolderTally& tally, bool anyFailed, std::size_t handedOver,
             std::size_t inputCount, const std::vector<std::string>& arguments,
             const analyse::Options& options) {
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
  return anyFailed ? kExitFailedFile : 0;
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

  std::vector<analyse::Input> inputs =
      analyse::collectInputs(options.sources, options.nulSeparated);
  std::set<std::string> foldersWithDone;
  if (options.skipDonePath) {
    auto remaining = withoutDone(std::move(inputs), *options.skipDonePath, foldersWithDone);
    if (!remaining) return analyse::kExitUsage;
    inputs = std::move(*remaining);
  }

  analyse::OutputStream out(stdout);
  const auto writer = analyse::makeWriter(options.format, out, loudness::currentDecimalSeparator());
  analyse::ProgressLine progressLine(analyse::stderrIsTerminal());
  const bool sharesTerminal = progressLine.enabled() && ::isatty(STDOUT_FILENO) == 1;
  analyse::FolderTally tally(inputs, std::move(foldersWithDone));
  bool anyFailed = false;
  std::size_t handedOver = 0;

  analyse::catchStopSignals();
  if (options.format == analyse::OutputFormat::JsonLines &&
      analyse::continuesCutLine(STDOUT_FILENO)) {
    out.write("\n");
  }
  writer->begin();
  const auto report = [&](const std::string& path, const analyse::FileMeasurement& result) {
    anyFailed |= !result.measured;
    if (sharesTerminal || !result.measured) progressLine.clear();
    writer->write(path, result);
  };
  const auto onResult = [&](std::size_t index, const analyse::FileMeasurement& result) {
    ++handedOver;
    const auto verdict = tally.handOver(index, result);
    if (!verdict.passOver) report(inputs[index].path, result);
    if (verdict.folderWithoutAudio) {
      report(*verdict.folderWithoutAudio,
             analyse::failedMeasurement(BASS_ERROR_FILEOPEN,
                                        "no audio files in " + *verdict.folderWithoutAudio));
    }
    return !out.failed();
  };
  analyse::BatchSettings settings;
  settings.jobs = options.jobs;
  settings.measure = {options.monoAsTwoSpeakers, options.withTimeline};
  analyse::runBatch(
      inputs, settings, onResult,
      [&](const analyse::BatchProgress& progress) { progressLine.update(progress); },
      [] { return analyse::stopSignal() != 0; });
  progressLine.clear();
  writer->end();
  out.finish();

  if (out.failed()) {
    std::fprintf(stderr, "vellacor-analyse: cannot write the results: %s\n", out.error().c_str());
    return kExitFailedFile;
  }
  return endOfRun(tally, anyFailed, handedOver, inputs.size(), arguments, options);
}
