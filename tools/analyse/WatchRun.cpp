/*
 * Runs the watched folder from its first checks to the exit status. Whatever can refuse the run,
 * the folder itself or the report folder, is tested before the writer begins, so a refusal leaves
 * standard output empty. After that the loop measures files through one callback and hands each
 * result to another, which warns of damage, judges, writes the report and then the result. Notes
 * and errors go to standard error, apart from the results.
 */
#include "WatchRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "CutLine.h"
#include "OutputStream.h"
#include "Report.h"
#include "ResultWriter.h"
#include "StopSignals.h"
#include "VerdictReport.h"
#include "WatchLoop.h"
#include "WatchReports.h"
#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitSignalBase = 128;

// Why path cannot be watched, in words; empty when it is a folder.
std::string unwatchable(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a folder passes as a folder.
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "no such folder" : std::strerror(errno);
  }
  return S_ISDIR(info.st_mode) ? "" : "not a folder";
}

void tell(const std::string& line) { std::fprintf(stderr, "vellacor-analyse: %s\n", line.c_str()); }

}  // namespace

int runWatch(const Options& options, const std::vector<verdict::Specification>& chosen) {
  const std::string& folder = *options.watchFolder;
  if (const std::string why = unwatchable(folder); !why.empty()) {
    tell("cannot watch '" + folder + "': " + why);
    return kExitUsage;
  }

  std::optional<WatchReports> reports;
  if (options.reportFolder) {
    reports.emplace(folder, *options.reportFolder, options.withTimeline, chosen);
    if (std::string why; !reports->prepare(why)) {
      tell("cannot write reports into '" + *options.reportFolder + "': " + why);
      return kExitUsage;
    }
  }

  OutputStream out(stdout);
  const auto writer = makeWriter(options.format, out, loudness::currentDecimalSeparator(), chosen);
  catchStopSignals();
  // The newline ends a line that an earlier run left cut, so the first result does not run on from
  // it.
  if (options.format == OutputFormat::JsonLines && continuesCutLine(STDOUT_FILENO)) {
    out.write("\n");
  }
  writer->begin();
  if (out.failed()) {
    tell("cannot write the results: " + out.error());
    return kExitFailed;
  }

  WatchSettings settings;
  settings.folder = folder;
  if (options.settleSeconds) {
    // Rounded to the nearest millisecond: 2.5 s gives 2500, and 0.0004 s gives 0.
    settings.settle = std::chrono::milliseconds(std::lround(*options.settleSeconds * 1000.0));
  }
  // A report's graph needs the file's history.
  MeasureSettings measureSettings{options.monoAsTwoSpeakers,
                                  options.withTimeline || reports.has_value(), options.jobs};
  measureSettings.withTruePeakSteps = options.withTimeline;
  const auto measure = [&measureSettings](const std::string& path,
                                          const ProgressFunction& progress) {
    return measureFile(path, measureSettings, progress);
  };
  const auto onResult = [&](const std::string& path, const FileMeasurement& result) {
    if (result.measured && result.damaged()) {
      std::fprintf(stderr, "%s\n", damageWarning(path, result).c_str());
    }
    // A failed measurement is never judged and gets no report; it goes to the writer as it came.
    if (!result.measured || (chosen.empty() && !reports)) {
      writer->write(path, result);
      return !out.failed();
    }
    FileMeasurement judged = result;
    judged.verdicts = judgeAll(chosen, result);
    // The report first, so that it is there when a reader sees the result's line.
    if (std::string why; reports && !reports->write(path, judged, why)) {
      // A report that fails costs only this message: the result is still written and the exit
      // status does not change.
      tell("cannot write the report '" + reports->reportPathOf(path) + "': " + why);
    }
    writer->write(path, judged);
    return !out.failed();
  };
  // The callbacks hold references to locals declared above, so those must outlive the loop.
  WatchLoop loop(settings, measure, onResult, tell);
  const WatchEnd end = loop.run([] { return stopSignal() != 0; });
  writer->end();
  out.finish();

  // Tested after finish(), so that an error in the last output counts too; it takes precedence
  // over a vanished folder and a stop signal.
  if (out.failed()) {
    tell("cannot write the results: " + out.error());
    return kExitFailed;
  }
  if (loop.passedOver() > 0) {
    tell(std::to_string(loop.passedOver()) + " file(s) passed over: not audio");
  }
  if (end == WatchEnd::FolderGone) return kExitFailed;
  tell("stopped watching " + folder + " with " + std::to_string(loop.handedOver()) +
       " file(s) measured");
  return kExitSignalBase + stopSignal();
}

}  // namespace analyse
