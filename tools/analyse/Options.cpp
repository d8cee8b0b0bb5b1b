#include "Options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "machine/UsableProcessors.h"

namespace analyse {

namespace {

constexpr unsigned kMaxJobs = 256;
// --settle's range in seconds: long enough to see a write, short of an hour.
constexpr double kMinSettleSeconds = 0.05;
constexpr double kMaxSettleSeconds = 3600.0;

constexpr const char* kUsage =
    "Usage: vellacor-analyse [OPTION]... FILE|FOLDER...\n"
    "  or:  vellacor-analyse --watch FOLDER [OPTION]...\n"
    "  or:  vellacor-analyse --live [--device NAME] [--duration SECONDS] [OPTION]...\n"
    "Measures each file as the Vellacor window does: integrated, short-term (3 s) and\n"
    "momentary (400 ms) loudness, loudness range, sample peak and true peak.\n"
    "A folder is searched through, subfolders included, in sorted order; hidden files and\n"
    "folders (names beginning with '.') and files plainly not audio by name and content are\n"
    "passed over (and counted). Audio that cannot be measured, and a folder without audio,\n"
    "are failures. A file named directly is always reported.\n"
    "\n"
    "Output, on standard output in the order the files were given:\n"
    "  (default)           a block of text per file; failures on standard error\n"
    "  --json              one JSON array, an object per file\n"
    "  --jsonl             one JSON object per line, written as soon as its turn comes\n"
    "  --csv               a header row, then one row per file (RFC 4180)\n"
    "\n"
    "  -j, --jobs N        measure with N workers (default: the processors this process\n"
    "                      may run on); each takes the next file, and an idle one a part\n"
    "                      of a long file still being measured\n"
    "  --files-from LIST   also measure the paths listed in LIST, one per line (LF or CR LF)\n"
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
    "Watching a folder:\n"
    "  --watch FOLDER      measure every file that appears or changes in FOLDER or below,\n"
    "                      once it is complete, one result per file as it comes, until\n"
    "                      Ctrl-C or SIGTERM (exit status 130 or 143); the files already\n"
    "                      there are not measured; each version of a file is measured once\n"
    "  --settle SECONDS    how long a file's size and time must stay unchanged, after its\n"
    "                      writer closed it, before it is measured (default 0.5)\n"
    "  --report-dir DIR    also write a PDF report of each file measured into DIR, under\n"
    "                      the file's path in FOLDER with .pdf added\n"
    "\n"
    "Delivery specifications (EBU R 128, ATSC A/85, ... and playback platforms):\n"
    "  --spec ID           judge each file against specification ID (repeatable): a line\n"
    "                      per ID in text, \"verdicts\" in JSON, two columns per ID in CSV;\n"
    "                      for a platform, the gain its player applies and the loudness heard\n"
    "  --list-specs        list the specifications and their IDs, then end\n"
    "  --spec-file FILE    read more specifications from FILE, in the form of the bundled\n"
    "                      specifications.json; an entry with a known ID replaces it\n"
    "\n"
    "Albums:\n"
    "  --album             also measure each album as one programme: its tracks' gated\n"
    "                      blocks together (not an average); album values beside each\n"
    "                      file, and an album line (JSON, JSON lines) or block (text)\n"
    "                      after its last track. An album's tracks are measured together,\n"
    "                      in the order of its first track\n"
    "  --album-by KIND     folder (default): the files of one folder are an album;\n"
    "                      tag: files with the same album artist (else artist) and album\n"
    "                      tags, whatever their disc number or folder\n"
    "  --reference LUFS    the loudness a gain leads to (default -18, ReplayGain 2.0)\n"
    "\n"
    "Normalised copies (one linear gain per file, or per album with --album; never\n"
    "dynamic processing):\n"
    "  --normalise LUFS    write a copy of each file whose integrated loudness is LUFS,\n"
    "                      the gain lowered where the true peak would pass the ceiling\n"
    "                      (the result then says the level reached); the copy is\n"
    "                      measured again and its values reported, and carries the\n"
    "                      source's tags and cover art but not its loudness tags\n"
    "  --out DIR           the folder the copies go to (needed), a walked folder's files\n"
    "                      in their places under it; never an input's own folder unless\n"
    "                      --suffix is given; an input is never written over\n"
    "  --ceiling DB        the highest true peak of a copy (default -1 dBTP)\n"
    "  --format KIND       flac (default: 24-bit) or wav (24-bit, or float from a float\n"
    "                      source), or same: the source's own format (a lossy one is\n"
    "                      re-encoded with FFmpeg's encoder at its bit rate, and the\n"
    "                      result says so); same rate, channels and length in samples\n"
    "  --suffix TEXT       added to each copy's name before its extension\n"
    "\n"
    "  --report FILE.pdf   also write a PDF report of every file measured: a summary page\n"
    "                      for more than one file, then per file its size, length, format,\n"
    "                      values, loudness history graph and each --spec verdict\n"

    "Loudness tags (ReplayGain 2.0; for Opus, RFC 7845's R128 tags), written safely:\n"
    "  --tag               write each file's track gain and peak (with --album, the\n"
    "                      album's too; to --reference) into its tags, through a checked\n"
    "                      copy that replaces the file only when its audio decodes\n"
    "                      identically and its tags read back; the file keeps its\n"
    "                      permissions, owner, extended attributes and ACLs\n"
    "  --peak sample|true  the peak written: the sample peak or the true peak (default)\n"
    "  --max-peak DB       lower a gain so that the peak plus the gain stays at or under DB\n"
    "  --dry-run           show the tags present and the new values; write nothing\n"
    "  --skip-tagged       leave out the files whose tags are already complete\n"
    "  --keep-mtime        keep each file's access and modification times\n"
    "  --tag-case upper|lower  the case of ID3v2 and MP4 tag names (default: upper for\n"
    "                      ID3v2, lower for MP4)\n"
    "  --id3v2.3           write ID3v2.3 tags in MP3, WAV and AIFF (default ID3v2.4)\n"
    "  --opus-header-gain  for Opus, also set the ID header's output gain to the gain\n"
    "                      (the R128 tags then count from it)\n"

    "Live (what a capture device hears now, a monitor of an output included):\n"
    "  --live              measure the default input, or --device, until --duration or\n"
    "                      Ctrl-C; then the result as for a file. --jsonl adds a line a\n"
    "                      second with the running values; text shows a status line on a\n"
    "                      terminal\n"
    "  --device NAME       the capture device to measure (see --list-devices)\n"
    "  --duration SECONDS  end the live measurement after SECONDS\n"
    "  --list-devices      list the sound server's capture devices, then end\n"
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
    "had damaged audio, or its normalised copy could not be written) or the results or\n"
    "the report could not be written, 2 on bad usage (a specifications file that cannot\n"
    "be used, or an --out folder that is an input's own without --suffix, included), 3\n"
    "when every file was measured and at least one fails a --spec specification (a\n"
    "check that cannot be made, on a file too short or silent, is shown but does not\n"
    "fail), 130 when interrupted (after writing the files that were done, with the\n"
    "command that measures the rest). With --tag, a file whose tags could not be\n"
    "written failed.\n";

// After a usage error, in place of the whole help: the error stays on the screen.
constexpr const char* kTryHelp = "Try 'vellacor-analyse --help' for more information.";

ParseOutcome usageError(const std::string& message) {
  std::fprintf(stderr, "vellacor-analyse: %s\n%s\n", message.c_str(), kTryHelp);
  return {false, kExitUsage};
}

bool parseSeconds(std::string_view text, double& seconds) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
         seconds >= kMinSettleSeconds && seconds <= kMaxSettleSeconds;
}

bool parseJobs(std::string_view text, unsigned& jobs) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), jobs);
  return result.ec == std::errc{} && result.ptr == text.data() + text.size() && jobs >= 1 &&
         jobs <= kMaxJobs;
}

// A level in LUFS or dB, a finite decimal number within [low, high].
constexpr double kMinLevel = -70.0;
constexpr double kMaxLevel = 0.0;
bool parseLevel(std::string_view text, double low, double high, double& level) {
  double parsed = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !(parsed >= low) ||
      !(parsed <= high)) {
    return false;
  }
  level = parsed;
  return true;
}

bool parseSeconds(std::string_view text, std::optional<double>& seconds) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !(value > 0.0) ||
      !std::isfinite(value)) {
    return false;
  }
  seconds = value;
  return true;
}

// getopt_long's codes for the options without a one-letter form: above every character.
enum LongOnly : int {
  kJson = 256,
  kJsonLines,
  kCsv,
  kFilesFrom,
  kSkipDone,
  kDualMono,
  kTimeline,
  kStrict,
  kSpec,
  kSpecFile,
  kListSpecs,
  kAlbum,
  kAlbumBy,
  kReference,
  kNormalise,
  kOut,
  kCeiling,
  kFormat,
  kSuffix,
  kReport,
  kWatch,
  kSettle,
  kReportFolder,
  kVersion,
  kLive,
  kDevice,
  kDuration,
  kListDevices,
};

constexpr const char* kShortOptions = ":j:0h";  // ':' first: a missing value returns ':'
constexpr option kLongOptions[] = {
    {"json", no_argument, nullptr, kJson},
    {"jsonl", no_argument, nullptr, kJsonLines},
    {"csv", no_argument, nullptr, kCsv},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"skip-done", required_argument, nullptr, kSkipDone},
    {"dual-mono", no_argument, nullptr, kDualMono},
    {"timeline", no_argument, nullptr, kTimeline},
    {"strict", no_argument, nullptr, kStrict},
    {"spec", required_argument, nullptr, kSpec},
    {"spec-file", required_argument, nullptr, kSpecFile},
    {"list-specs", no_argument, nullptr, kListSpecs},
    {"album", no_argument, nullptr, kAlbum},
    {"album-by", required_argument, nullptr, kAlbumBy},
    {"reference", required_argument, nullptr, kReference},
    {"normalise", required_argument, nullptr, kNormalise},
    {"out", required_argument, nullptr, kOut},
    {"ceiling", required_argument, nullptr, kCeiling},
    {"format", required_argument, nullptr, kFormat},
    {"suffix", required_argument, nullptr, kSuffix},
    {"report", required_argument, nullptr, kReport},
    {"watch", required_argument, nullptr, kWatch},
    {"settle", required_argument, nullptr, kSettle},
    {"report-dir", required_argument, nullptr, kReportFolder},
    {"tag", no_argument, nullptr, kTag},
    {"peak", required_argument, nullptr, kPeak},
    {"max-peak", required_argument, nullptr, kMaxPeak},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"skip-tagged", no_argument, nullptr, kSkipTagged},
    {"keep-mtime", no_argument, nullptr, kKeepMtime},
    {"tag-case", required_argument, nullptr, kTagCase},
    {"id3v2.3", no_argument, nullptr, kId3v23},
    {"opus-header-gain", no_argument, nullptr, kOpusHeaderGain},
    {"live", no_argument, nullptr, kLive},
    {"device", required_argument, nullptr, kDevice},
    {"duration", required_argument, nullptr, kDuration},
    {"list-devices", no_argument, nullptr, kListDevices},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The words for an option given without its value.
std::string missingValue(int code) {
  switch (code) {
    case 'j': return "-j needs a number of files at a time";
    case kFilesFrom: return "--files-from needs a file";
    case kSkipDone: return "--skip-done needs a file";
    case kSpec: return "--spec needs an ID";
    case kSpecFile: return "--spec-file needs a file";
    case kAlbumBy: return "--album-by needs folder or tag";
    case kReference: return "--reference needs a loudness in LUFS";
    case kNormalise: return "--normalise needs a loudness in LUFS";
    case kOut: return "--out needs a folder";
    case kCeiling: return "--ceiling needs a true peak in dBTP";
    case kFormat: return "--format needs flac, wav or same";
    case kSuffix: return "--suffix needs a text";
    case kReport: return "--report needs a file";
    case kWatch: return "--watch needs a folder";
    case kSettle: return "--settle needs a number of seconds";
    case kReportFolder: return "--report-dir needs a folder";
    case kDevice: return "--device needs a device name";
    case kDuration: return "--duration needs a number of seconds";
    default: return isTagOption(code) ? missingTagValue(code) : "an option needs a value";
  }
}

// The words for what getopt_long refused ('?'): a letter it does not know, a long option
// that is unknown or an abbreviation of several, or a value given to one that takes none.
// code: getopt's optopt; argument: the long option as given, when it was one.
std::string refusedOption(int code, std::string_view argument) {
  if (code != 0) {
    for (const option& known : kLongOptions) {
      if (known.name != nullptr && known.val == code) {
        return "--" + std::string(known.name) + " takes no value";
      }
    }
    return std::string("unknown option '-") + static_cast<char>(code) + "'";
  }
  const std::string_view name = argument.substr(0, argument.find('='));
  const std::string_view given = name.starts_with("--") ? name.substr(2) : name;
  int matches = 0;
  for (const option& known : kLongOptions) {
    if (known.name != nullptr && !given.empty() &&
        std::string_view(known.name).starts_with(given)) {
      ++matches;
    }
  }
  if (matches > 1) return "option '" + std::string(name) + "' is ambiguous";
  return "unknown option '" + std::string(name) + "'";
}

// Takes one option's effect into options. An empty optional means go on.
std::optional<ParseOutcome> apply(int code, const char* value, Options& options,
                                  int& formatsChosen) {
  switch (code) {
    case kJson:
    case kJsonLines:
    case kCsv:
      options.format = code == kJson        ? OutputFormat::JsonArray
                       : code == kJsonLines ? OutputFormat::JsonLines
                                            : OutputFormat::Csv;
      ++formatsChosen;
      return std::nullopt;
    case '0': options.nulSeparated = true; return std::nullopt;
    case kDualMono: options.monoAsTwoSpeakers = true; return std::nullopt;
    case kTimeline: options.withTimeline = true; return std::nullopt;
    case kStrict: options.strict = true; return std::nullopt;
    case kListSpecs: options.listSpecs = true; return std::nullopt;
    case kSpec:
      if (*value == '\0') return usageError(missingValue(code));
      options.specIds.push_back(value);
      return std::nullopt;
    case kSpecFile:
      if (*value == '\0') return usageError(missingValue(code));
      options.specFiles.push_back(value);
      return std::nullopt;
    case kReport:
      if (*value == '\0') return usageError(missingValue(code));
      // "-" reads as standard output, where the results go: a PDF there would be mixed into
      // them, and a file of that name is never what was meant.
      if (std::string_view(value) == "-") {
        return usageError("--report writes a PDF file: name it (./- for a file named \"-\")");
      }
      options.reportPath = value;
      return std::nullopt;
    case kWatch:
      if (*value == '\0') return usageError(missingValue(code));
      options.watchFolder = value;
      return std::nullopt;
    case kReportFolder:
      if (*value == '\0') return usageError(missingValue(code));
      options.reportFolder = value;
      return std::nullopt;
    case kSettle:
      if (double seconds = 0; parseSeconds(value, seconds)) {
        options.settleSeconds = seconds;
        return std::nullopt;
      }
      return usageError("--settle takes seconds from 0.05 to 3600, not '" + std::string(value) +
                        "'");
    case kAlbum:
      if (options.album == AlbumGrouping::None) options.album = AlbumGrouping::Folder;
      return std::nullopt;
    case kAlbumBy:
      if (std::string_view(value) == "folder") {
        options.album = AlbumGrouping::Folder;
      } else if (std::string_view(value) == "tag") {
        options.album = AlbumGrouping::Tag;
      } else {
        return usageError("--album-by takes folder or tag, not '" + std::string(value) + "'");
      }
      return std::nullopt;
    case kReference:
      if (!parseLevel(value, kMinLevel, kMaxLevel, options.referenceLufs)) {
        return usageError("--reference takes a loudness in LUFS from -70 to 0, not '" +
                          std::string(value) + "'");
      }
      return std::nullopt;
    case kNormalise:
      options.normaliseLufs = 0.0;
      if (!parseLevel(value, kMinLevel, kMaxLevel, *options.normaliseLufs)) {
        return usageError("--normalise takes a loudness in LUFS from -70 to 0, not '" +
                          std::string(value) + "'");
      }
      return std::nullopt;
    case kOut:
      if (*value == '\0') return usageError(missingValue(code));
      options.outFolder = value;
      return std::nullopt;
    case kCeiling:
      if (!parseLevel(value, kMinLevel, kMaxLevel, options.ceilingDbtp)) {
        return usageError("--ceiling takes a true peak in dBTP from -70 to 0, not '" +
                          std::string(value) + "'");
      }
      return std::nullopt;
    case kFormat:
      if (std::string_view(value) == "flac") {
        options.copyKind = Options::CopyKind::Flac;
      } else if (std::string_view(value) == "wav") {
        options.copyKind = Options::CopyKind::Wav;
      } else if (std::string_view(value) == "same") {
        options.copyKind = Options::CopyKind::Same;
      } else {
        return usageError("--format takes flac, wav or same, not '" + std::string(value) + "'");
      }
      return std::nullopt;
    case kSuffix:
      if (*value == '\0' || std::string_view(value).find('/') != std::string_view::npos) {
        return usageError("--suffix takes a text without '/', added to each copy's name");
      }
      options.suffix = value;
      return std::nullopt;
    case 'h': std::fputs(kUsage, stdout); return ParseOutcome{false, 0};
    case kVersion:
      std::printf("vellacor-analyse %s\n", VELLACOR_VERSION);
      return ParseOutcome{false, 0};
    case 'j':
      if (!parseJobs(value, options.jobs)) {
        return usageError("-j takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + value + "'");
      }
      return std::nullopt;
    case kFilesFrom:
      if (*value == '\0') return usageError(missingValue(code));
      options.sources.push_back({InputSource::Kind::ListFile, value});
      return std::nullopt;
    case kSkipDone:
      if (*value == '\0') return usageError(missingValue(code));
      options.skipDonePath = value;
      return std::nullopt;
    case kLive: options.live = true; return std::nullopt;
    case kDevice: options.device = value; return std::nullopt;
    case kListDevices: options.listDevices = true; return std::nullopt;
    case kDuration:
      if (!parseSeconds(value, options.durationSeconds)) {
        return usageError("--duration needs a positive number of seconds, not '" +
                          std::string(value) + "'");
      }
      return std::nullopt;
    default:
      if (isTagOption(code)) {
        if (const auto refused = applyTagOption(code, value, options.tagging)) {
          return usageError(*refused);
        }
        return std::nullopt;
      }
      return usageError("unknown option");
  }
}

// The words for a live option used where it means nothing, or null.
const char* liveMisuse(const Options& options) {
  if (options.live && !options.sources.empty()) return "--live measures a device, not files";
  if (!options.live && (options.device || options.durationSeconds)) {
    return "--device and --duration go with --live";
  }
  if (options.live && options.format == OutputFormat::Csv) {
    return "--live writes text, --json or --jsonl";
  }
  if (options.live &&
      (options.watchFolder || options.album != AlbumGrouping::None || options.normaliseLufs ||
       options.tagging.tag || options.reportPath || options.reportFolder)) {
    return "--live measures a device: --watch, --album, --normalise, --tag and --report work on "
           "files";
  }
  return nullptr;
}

}  // namespace

ParseOutcome parse(int argc, char** argv, Options& options) {
  // getopt_long permutes argv (options may follow the files, "--" ends them) and reports
  // what it does not know through its return value; the messages are ours.
  opterr = 0;
  optind = 0;  // a full restart, so parse may be called more than once
  int formatsChosen = 0;
  for (;;) {
    const int code = ::getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    if (code == ':') return usageError(missingValue(optopt));
    if (code == '?') return usageError(refusedOption(optopt, argv[optind - 1]));
    if (auto outcome = apply(code, optarg, options, formatsChosen)) return *outcome;
  }
  for (int i = optind; i < argc; ++i) {
    options.sources.push_back({InputSource::Kind::Path, argv[i]});
  }
  if (formatsChosen > 1) return usageError("choose one of --json, --jsonl and --csv");
  if (options.withTimeline && options.format == OutputFormat::Csv) {
    return usageError("--timeline needs a row per step: use it with --json, --jsonl or text");
  }
  if (const auto misfit = checkTagChoice(options.tagging)) return usageError(*misfit);
  if (options.watchFolder && (!options.sources.empty() || options.skipDonePath)) {
    return usageError(
        "--watch measures the folder it watches: give no other file, list or --skip-done");
  }
  if (options.settleSeconds && !options.watchFolder) return usageError("--settle needs --watch");
  // Tags written into a watched file would make a new version of it, measured and tagged again.
  if (options.watchFolder &&
      (options.album != AlbumGrouping::None || options.normaliseLufs || options.tagging.tag)) {
    return usageError("--album, --normalise and --tag work on a run's files, not with --watch");
  }
  if (options.reportFolder && !options.watchFolder) {
    return usageError("--report-dir needs --watch (--report writes one report of a run)");
  }
  if (options.reportPath && options.watchFolder) {
    return usageError("--watch writes a report per file: use --report-dir");
  }
  if (const char* misuse = liveMisuse(options)) return usageError(misuse);
  if (options.sources.empty() && !options.listSpecs && !options.watchFolder && !options.live &&
      !options.listDevices) {
    return usageError("no file given");
  }
  if (options.normaliseLufs.has_value() != !options.outFolder.empty()) {
    return usageError("--normalise and --out go together: the level and the copies' folder");
  }
  if (options.jobs == 0) options.jobs = machine::usableProcessors();
  return {true, 0};
}

}  // namespace analyse
