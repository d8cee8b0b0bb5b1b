// vellacor-analyse: the window's loudness measurement for any number of files and folders,
// as text, JSON, JSON lines or CSV, several files at a time, judged against delivery
// specifications when asked. Exit status 0 when every file was measured, 1 when any failed (with
// --strict, had damaged audio) or the results could not be written, 2 on bad usage, 3 when every file was measured and one
// fails a chosen specification, 128 + the signal (130 for Ctrl-C) when stopped, after writing
// the files that were done.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "DoneList.h"
#include "InputList.h"
#include "Options.h"
#include "OutputStream.h"
#include "Progress.h"
#include "Report.h"
#include "ResultWriter.h"
#include "SpecificationFile.h"
#include "StopSignals.h"
#include "VerdictReport.h"
#include "audio/LoudnessFormat.h"

namespace {

constexpr int kExitFailedFile = 1;
constexpr int kExitSignalBase = 128;

// The inputs less those an earlier run measured; nullopt when OUT cannot be read.
std::optional<std::vector<analyse::Input>> withoutDone(std::vector<analyse::Input> inputs,
                                                       const std::string& donePath) {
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
  std::erase_if(inputs, [&](const analyse::Input& input) { return done->contains(input.path); });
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

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the text shows the user's decimal separator, as the window does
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

  std::vector<analyse::Input> inputs =
      analyse::collectInputs(options.sources, options.nulSeparated);
  if (options.skipDonePath) {
    auto remaining = withoutDone(std::move(inputs), *options.skipDonePath);
    if (!remaining) return analyse::kExitUsage;
    inputs = std::move(*remaining);
  }

  analyse::OutputStream out(stdout);
  const auto writer = analyse::makeWriter(options.format, out, loudness::currentDecimalSeparator(),
                                          specifications->chosen);
  analyse::ProgressLine progressLine(analyse::stderrIsTerminal());
  const bool sharesTerminal = progressLine.enabled() && ::isatty(STDOUT_FILENO) == 1;
  bool anyFailed = false;
  bool anyFailsSpecification = false;

  analyse::catchStopSignals();
  writer->begin();
  const auto onResult = [&](std::size_t index, const analyse::FileMeasurement& result) {
    const analyse::Input& input = inputs[index];
    if (!input.named && analyse::isNotAudio(result)) return true;  // passed over in a walk
    anyFailed |= !result.measured || (options.strict && result.damaged());
    if (sharesTerminal || !result.measured || result.damaged()) progressLine.clear();
    if (result.measured && result.damaged()) {
      std::fprintf(stderr, "%s\n", analyse::damageWarning(input.path, result).c_str());
    }
    if (!result.measured || specifications->chosen.empty()) {
      writer->write(input.path, result);
      return !out.failed();
    }
    analyse::FileMeasurement judged = result;
    judged.verdicts = analyse::judgeAll(specifications->chosen, result);
    anyFailsSpecification |= anyFails(judged.verdicts);
    writer->write(input.path, judged);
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
  if (const int signal = analyse::stopSignal(); signal != 0) return kExitSignalBase + signal;
  if (anyFailed) return kExitFailedFile;
  return anyFailsSpecification ? analyse::kExitSpecificationFailed : 0;
}
