// One file's loudness tags, from its measured values to the tags on the disk: the values
// worked out, the tags present read, and (unless a dry run) the new ones written through a
// checked copy (SafeRewrite.h). Any thread, one file per call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "GainValues.h"
#include "SafeRewrite.h"
#include "TagFile.h"

namespace tags {

enum class PeakKind { Sample, True };

// How the tags are made, as the command line asked.
struct TagSettings {
  double referenceLufs = kReplayGainReferenceLufs;
  PeakKind peak = PeakKind::True;
  std::optional<double> maxPeakDb;  // clipping prevention: peak plus gain at most this
  bool dryRun = false;
  bool keepTimes = false;
  bool id3v23 = false;
  bool opusHeaderGain = false;       // put the gain into the Opus ID header's output gain
  std::optional<NameCase> nameCase;  // ID3v2 and MP4 names; unset: each format's custom
  std::string program;               // REPLAYGAIN_PROGRAM's value, "vellacor-analyse 0.1.0"
};

// The measured values a tag is made of: LUFS, and the peaks linear (1.0 = full scale).
struct TagLevels {
  double integratedLufs = 0.0;
  double samplePeak = 0.0;
  double truePeak = 0.0;
};

struct TagRequest {
  std::string path;
  FileIdentity measured;  // taken before the file was measured
  TagLevels track;
  std::optional<TagLevels> album;  // the file's album, when tagged as one
};

struct TagOutcome {
  enum class Status { Written, DryRun, Skipped, Failed };
  Status status = Status::Failed;
  std::string reason;    // why skipped or failed
  bool stopped = false;  // skipped as the run was stopped first: the file was not touched
  std::optional<Container> container;
  std::vector<TagEntry> present;  // the loudness tags before
  std::vector<TagEntry> values;   // the tags written, or to be written in a dry run
  std::optional<Gain> trackGain;  // as written (to the reference; R128's -23 LUFS for Opus)
  std::optional<Gain> albumGain;
  std::optional<int> opusHeaderBefore;  // the Opus ID header's output gain, Q7.8 dB
  std::optional<int> opusHeaderAfter;   // set when --opus-header-gain changes it
};

// Whether present holds every tag a run with these settings writes the values of (the track
// gain and peak, and the album's with album; for Opus the R128 gains), at settings' reference.
bool carriesCompleteTags(Container container, const std::vector<TagEntry>& present, bool album,
                         const TagSettings& settings);

TagOutcome tagFile(const TagRequest& request, const TagSettings& settings);

// The check a changed copy passes before it replaces its file: it holds every one of entries,
// read back, and headerAfter (Q7.8 dB) as its Opus header gain when set; its audio is the
// original's (AudioPackets.h), the gain aside when the header changed from headerBefore.
// False with error set.
bool copyIsSound(const std::string& original, const std::string& copy,
                 const std::vector<TagEntry>& entries, const std::optional<int>& headerBefore,
                 const std::optional<int>& headerAfter, std::string& error);

}  // namespace tags
