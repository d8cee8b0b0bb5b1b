// The analyser's command line: what the user asked for, before any file is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TagOptions.h"

namespace analyse {

enum class OutputFormat { Text, JsonArray, JsonLines, Csv };

// --album: how files are grouped into albums, when they are.
enum class AlbumGrouping { None, Folder, Tag };

// One source of files, in the order given: a path (file or folder) named on the command
// line, or a list file (--files-from, "-" for standard input).
struct InputSource {
  enum class Kind { Path, ListFile };
  Kind kind = Kind::Path;
  std::string path;
};

struct Options {
  OutputFormat format = OutputFormat::Text;
  unsigned jobs = 0;          // files measured at a time; 0 until parse() sets the default
  bool nulSeparated = false;  // -0: list files hold NUL-separated paths, not lines
  bool monoAsTwoSpeakers = false;
  bool withTimeline = false;                // --timeline
  bool strict = false;                      // --strict: damaged audio fails a file
  std::optional<std::string> skipDonePath;  // --skip-done OUT.jsonl
  // Delivery specifications: --spec ID (each), --spec-file FILE (each), --list-specs.
  std::vector<std::string> specIds;
  std::vector<std::string> specFiles;
  bool listSpecs = false;
  AlbumGrouping album = AlbumGrouping::None;  // --album, --album-by folder|tag
  double referenceLufs = -18.0;               // --reference: the ReplayGain 2.0 reference
  // Normalised copies: --normalise LUFS --out DIR [--ceiling DB] [--format flac|wav]
  // [--suffix TEXT].
  std::optional<double> normaliseLufs;
  std::string outFolder;
  double ceilingDbtp = -1.0;
  enum class CopyKind { Flac, Wav, Same };
  CopyKind copyKind = CopyKind::Flac;  // --format
  std::optional<std::string> suffix;
  std::optional<std::string> reportPath;  // --report FILE.pdf
  // --watch DIR: measure the files that appear or change in DIR until stopped, each once it
  // has settled (its size and time unchanged for the settle time, no writer holding it open).
  std::optional<std::string> watchFolder;
  std::optional<double> settleSeconds;      // --settle SECONDS; the watch's default when not given
  std::optional<std::string> reportFolder;  // --report-dir DIR: a PDF per watched file
  TagChoice tagging;  // --tag and the options that shape the tags (TagOptions.h)
  std::vector<InputSource> sources;
  // The live meter (LiveRun.h): --live, --device NAME, --duration SECONDS, --list-devices.
  bool live = false;
  std::optional<std::string> device;
  std::optional<double> durationSeconds;
  bool listDevices = false;
};

// What parse() decided: go on and measure, or end at once with exitStatus (after --help,
// --version, or a usage error already printed on stderr).
struct ParseOutcome {
  bool proceed = false;
  int exitStatus = 0;
};

inline constexpr int kExitUsage = 2;
// Every file was measured and at least one fails a --spec specification.
inline constexpr int kExitSpecificationFailed = 3;

// Parses argv into options (getopt_long: options may come after the files; "--" ends them;
// a long option may be shortened while it stays unambiguous). Prints --help and --version on
// stdout; a usage error on stderr as one line and a hint to --help.
ParseOutcome parse(int argc, char** argv, Options& options);

}  // namespace analyse
