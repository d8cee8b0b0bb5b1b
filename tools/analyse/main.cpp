// vellacor-analyse: the window's loudness measurement for any number of files, as text
// or JSON. Exit status 0 when every file was measured, 1 when any failed, 2 on bad usage.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "MeasureFile.h"
#include "Progress.h"
#include "Report.h"
#include "audio/LoudnessFormat.h"

namespace {

constexpr int kExitFailedFile = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: vellacor-analyse [--json] FILE...\n"
    "Measures each file as the Vellacor window does: integrated, short-term (3 s) and\n"
    "momentary (400 ms) loudness, loudness range, sample peak and true peak.\n"
    "\n"
    "  --json      one JSON array, an object per file in argument order\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "  --          the arguments after it are files, even when they begin with '-'\n"
    "\n"
    "Exit status: 0 when every file was measured, 1 when any failed, 2 on bad usage.\n";

struct Options {
  bool json = false;
  std::vector<std::string> files;
};

// Returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.empty() || arg == "-" || arg[0] != '-') {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("vellacor-analyse %s\n", VELLACOR_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "vellacor-analyse: unknown option '%s'\n\n%s", argv[i], kUsage);
      return kExitUsage;
    }
  }
  if (options.files.empty()) {
    std::fprintf(stderr, "vellacor-analyse: no file given\n\n%s", kUsage);
    return kExitUsage;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the text shows the user's decimal separator, as the window does
  Options options;
  if (const int status = parse(argc, argv, options); status >= 0) return status;

  const std::string separator = loudness::currentDecimalSeparator();
  const bool showProgress = analyse::stderrIsTerminal();
  bool anyFailed = false;
  bool anyBlockPrinted = false;
  if (options.json) std::fputs("[\n", stdout);
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    analyse::FileMeasurement measurement;
    {
      analyse::ProgressBar bar(path, showProgress);
      measurement = analyse::measureFile(
          path, [&bar](std::uint64_t done, std::uint64_t total) { bar.update(done, total); });
    }
    anyFailed |= !measurement.measured;
    if (options.json) {
      std::printf("  %s%s\n", analyse::jsonObject(path, measurement).c_str(),
                  i + 1 < options.files.size() ? "," : "");
    } else if (measurement.measured) {
      std::printf("%s%s", anyBlockPrinted ? "\n" : "",
                  analyse::textBlock(path, measurement, separator).c_str());
      anyBlockPrinted = true;
    } else {
      std::fprintf(stderr, "vellacor-analyse: %s: %s (code %d)\n", path.c_str(),
                   measurement.error.c_str(), measurement.errorCode);
    }
    std::fflush(stdout);
  }
  if (options.json) std::fputs("]\n", stdout);
  return anyFailed ? kExitFailedFile : 0;
}
