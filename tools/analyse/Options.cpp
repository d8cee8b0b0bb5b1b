#include "Options.h"

#include <sched.h>

#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>

namespace analyse {

namespace {

constexpr unsigned kMaxJobs = 256;

constexpr const char* kUsage =
    "Usage: vellacor-analyse [OPTION]... FILE|FOLDER...\n"
    "Measures each file as the Vellacor window does: integrated, short-term (3 s) and\n"
    "momentary (400 ms) loudness, loudness range, sample peak and true peak.\n"
    "A folder is searched through, subfolders included, in sorted order; the files in it\n"
    "that are not audio, and hidden files and folders (names beginning with '.'), are\n"
    "passed over in silence. A file named directly is always reported.\n"
    "\n"
    "Output, on standard output in the order the files were given:\n"
    "  (default)           a block of text per file; failures on standard error\n"
    "  --json              one JSON array, an object per file\n"
    "  --jsonl             one JSON object per line, written as soon as its turn comes\n"
    "  --csv               a header row, then one row per file (RFC 4180)\n"
    "\n"
    "  -j, --jobs N        measure N files at a time (default: the number of processors);\n"
    "                      with fewer files, a long file is measured in parts at once\n"
    "  --files-from LIST   also measure the paths listed in LIST, one per line\n"
    "                      (\"-\" reads standard input)\n"
    "  -0, --null          the paths in LIST end with a NUL byte, not a newline\n"
    "  --skip-done OUT     leave out the files that already have a result in OUT, the\n"
    "                      --jsonl output of an earlier run: resumes an interrupted run\n"
    "  --dual-mono         count a mono file as played on two loudspeakers (+3.01 dB on\n"
    "                      the three loudness values; range and peaks do not change)\n"
    "  --timeline          add the momentary and short-term loudness of every 100 ms step:\n"
    "                      a \"timeline\" object in JSON, CSV rows after each text block\n"
    "  --strict            count a file with damaged audio as failed (exit status 1)\n"
    "\n"
    "Delivery specifications (EBU R 128, ATSC A/85, ... and playback platforms):\n"
    "  --spec ID           judge each file against specification ID (repeatable): a line\n"
    "                      per ID in text, \"verdicts\" in JSON, two columns per ID in CSV;\n"
    "                      for a platform, the gain its player applies and the loudness heard\n"
    "  --list-specs        list the specifications and their IDs, then end\n"
    "  --spec-file FILE    read more specifications from FILE, in the form of the bundled\n"
    "                      specifications.json; an entry with a known ID replaces it\n"
    "\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "  --                  the arguments after it are files, even when they begin with '-'\n"
    "\n"
    "Damaged audio (frames that cannot be decoded, samples that are not numbers) is\n"
    "skipped as silence and reported: decode_errors and damaged_seconds in JSON and CSV,\n"
    "a warning on standard error in every format.\n"
    "A progress line is shown on standard error when it is a terminal.\n"
    "Exit status: 0 when every file was measured, 1 when any failed (or, with --strict,\n"
    "had damaged audio) or the results could not be written, 2 on bad usage (a\n"
    "specifications file that cannot be used included), 3 when every file was measured\n"
    "and at least one fails a --spec specification (a check that cannot be made, on a\n"
    "file too short or silent, is shown but does not fail), 130 when interrupted (after\n"
    "writing the files that were done).\n";

ParseOutcome usageError(const std::string& message) {
  std::fprintf(stderr, "vellacor-analyse: %s\n\n%s", message.c_str(), kUsage);
  return {false, kExitUsage};
}

bool parseJobs(std::string_view text, unsigned& jobs) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), jobs);
  return result.ec == std::errc{} && result.ptr == text.data() + text.size() && jobs >= 1 &&
         jobs <= kMaxJobs;
}

// Options that take a value: "--name VALUE" and "--name=VALUE".
struct ValueOption {
  std::string_view longName;
  std::string_view shortName;  // empty when there is none; "-jN" works as "-j N"
};
constexpr ValueOption kJobs{"--jobs", "-j"};
constexpr ValueOption kFilesFrom{"--files-from", ""};
constexpr ValueOption kSkipDone{"--skip-done", ""};
constexpr ValueOption kSpec{"--spec", ""};
constexpr ValueOption kSpecFile{"--spec-file", ""};

}  // namespace

unsigned usableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

ParseOutcome parse(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  int formatsChosen = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.empty() || arg == "-" || arg[0] != '-') {
      options.sources.push_back({InputSource::Kind::Path, std::string(arg)});
      continue;
    }
    // The value of a value option in this argument or the next; empty optional when arg is
    // not that option, a null value pointer when the value is missing.
    std::optional<const char*> value;
    const auto takeValue = [&](const ValueOption& option) {
      if (arg == option.longName || (!option.shortName.empty() && arg == option.shortName)) {
        value = i + 1 < argc ? argv[++i] : nullptr;
        return true;
      }
      if (arg.size() > option.longName.size() && arg.starts_with(option.longName) &&
          arg[option.longName.size()] == '=') {
        value = argv[i] + option.longName.size() + 1;
        return true;
      }
      if (!option.shortName.empty() && arg.size() > option.shortName.size() &&
          arg.starts_with(option.shortName)) {
        value = argv[i] + option.shortName.size();
        return true;
      }
      return false;
    };

    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--json" || arg == "--jsonl" || arg == "--csv") {
      options.format = arg == "--json"    ? OutputFormat::JsonArray
                       : arg == "--jsonl" ? OutputFormat::JsonLines
                                          : OutputFormat::Csv;
      ++formatsChosen;
    } else if (arg == "-0" || arg == "--null") {
      options.nulSeparated = true;
    } else if (arg == "--dual-mono") {
      options.monoAsTwoSpeakers = true;
    } else if (arg == "--timeline") {
      options.withTimeline = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return {false, 0};
    } else if (arg == "--version") {
      std::printf("vellacor-analyse %s\n", VELLACOR_VERSION);
      return {false, 0};
    } else if (takeValue(kJobs)) {
      if (*value == nullptr) return usageError("-j needs a number of files at a time");
      if (!parseJobs(*value, options.jobs)) {
        return usageError("-j takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + std::string(*value) + "'");
      }
    } else if (takeValue(kFilesFrom)) {
      if (*value == nullptr || **value == '\0') return usageError("--files-from needs a file");
      options.sources.push_back({InputSource::Kind::ListFile, *value});
    } else if (takeValue(kSkipDone)) {
      if (*value == nullptr || **value == '\0') return usageError("--skip-done needs a file");
      options.skipDonePath = *value;
    } else if (arg == "--list-specs") {  // delivery specifications, from here to the else
      options.listSpecs = true;
    } else if (takeValue(kSpecFile)) {
      if (*value == nullptr || **value == '\0') return usageError("--spec-file needs a file");
      options.specFiles.push_back(*value);
    } else if (takeValue(kSpec)) {
      if (*value == nullptr || **value == '\0') return usageError("--spec needs an ID");
      options.specIds.push_back(*value);
    } else {
      return usageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (formatsChosen > 1) return usageError("choose one of --json, --jsonl and --csv");
  if (options.withTimeline && options.format == OutputFormat::Csv) {
    return usageError("--timeline needs a row per step: use it with --json, --jsonl or text");
  }
  if (options.sources.empty() && !options.listSpecs) return usageError("no file given");
  if (options.jobs == 0) options.jobs = usableProcessors();
  return {true, 0};
}

}  // namespace analyse
