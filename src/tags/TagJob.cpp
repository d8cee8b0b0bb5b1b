#include "TagJob.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "AudioPackets.h"
#include "DecodedDigest.h"
#include "OpusHeader.h"

namespace tags {

namespace {

double peakOf(const TagLevels& levels, PeakKind kind) {
  return kind == PeakKind::True ? levels.truePeak : levels.samplePeak;
}

const TagEntry* find(const std::vector<TagEntry>& entries, const std::string& key) {
  for (const TagEntry& entry : entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// What to write, worked out before anything is touched.
struct Plan {
  std::vector<TagEntry> entries;
  std::optional<Gain> track;
  std::optional<Gain> album;
  std::optional<int> opusHeaderAfter;
  std::string failure;  // set when there is nothing to write
};

// The ReplayGain 2.0 tags (specification, "Metadata"): REPLAYGAIN_TRACK_GAIN and
// REPLAYGAIN_ALBUM_GAIN as "+a.bb dB", REPLAYGAIN_TRACK_PEAK and REPLAYGAIN_ALBUM_PEAK as the
// linear peak with six decimals, REPLAYGAIN_REFERENCE_LOUDNESS as "-18.00 LUFS".
Plan replayGainPlan(const TagRequest& request, const TagSettings& settings) {
  Plan plan;
  const double trackPeak = peakOf(request.track, settings.peak);
  plan.track = gainToReference(request.track.integratedLufs, trackPeak, settings.referenceLufs,
                               settings.maxPeakDb);
  if (!plan.track) {
    plan.failure = "no integrated loudness (silent, or shorter than 400 ms): no gain to write";
    return plan;
  }
  plan.entries.push_back({"REPLAYGAIN_TRACK_GAIN", replayGainText(plan.track->db)});
  plan.entries.push_back({"REPLAYGAIN_TRACK_PEAK", peakText(trackPeak)});
  if (request.album) {
    const double albumPeak = peakOf(*request.album, settings.peak);
    plan.album = gainToReference(request.album->integratedLufs, albumPeak, settings.referenceLufs,
                                 settings.maxPeakDb);
    if (plan.album) {
      plan.entries.push_back({"REPLAYGAIN_ALBUM_GAIN", replayGainText(plan.album->db)});
      plan.entries.push_back({"REPLAYGAIN_ALBUM_PEAK", peakText(albumPeak)});
    }
  }
  plan.entries.push_back({"REPLAYGAIN_REFERENCE_LOUDNESS", referenceText(settings.referenceLufs)});
  return plan;
}

// RFC 7845 section 5.2.1: R128_TRACK_GAIN and R128_ALBUM_GAIN, Q7.8 integers in decimal, the
// gain to EBU R 128's -23 LUFS applied after the ID header's output gain. The measured levels
// already hold that output gain (the decoder applies it); moving it by a step moves them too.
// With opusHeaderGain, the header's output gain takes the gain to the reference (the album's
// with an album), as players that read no tags apply it (section 5.1).
Plan opusPlan(const TagRequest& request, const TagSettings& settings, int headerBefore) {
  Plan plan;
  TagLevels track = request.track;
  std::optional<TagLevels> album = request.album;
  if (settings.opusHeaderGain) {
    const TagLevels& basis = album ? *album : track;
    const auto toReference = gainToReference(basis.integratedLufs, peakOf(basis, settings.peak),
                                             settings.referenceLufs, settings.maxPeakDb);
    if (!toReference) {
      plan.failure = "no integrated loudness (silent, or shorter than 400 ms): no gain to write";
      return plan;
    }
    const int after = std::clamp(headerBefore + q78(toReference->db), -32768, 32767);
    plan.opusHeaderAfter = after;
    const double movedDb = (after - headerBefore) / 256.0;
    const double movedLinear = std::pow(10.0, movedDb / 20.0);
    for (TagLevels* levels : {&track, album ? &*album : nullptr}) {
      if (levels == nullptr) continue;
      levels->integratedLufs += movedDb;
      levels->samplePeak *= movedLinear;
      levels->truePeak *= movedLinear;
    }
  }
  plan.track = gainToReference(track.integratedLufs, peakOf(track, settings.peak),
                               kR128ReferenceLufs, settings.maxPeakDb);
  if (!plan.track) {
    plan.failure = "no integrated loudness (silent, or shorter than 400 ms): no gain to write";
    return plan;
  }
  plan.entries.push_back({"R128_TRACK_GAIN", q78Text(q78(plan.track->db))});
  if (album) {
    plan.album = gainToReference(album->integratedLufs, peakOf(*album, settings.peak),
                                 kR128ReferenceLufs, settings.maxPeakDb);
    if (plan.album) plan.entries.push_back({"R128_ALBUM_GAIN", q78Text(q78(plan.album->db))});
  }
  return plan;
}

WriteStyle styleFor(const TagSettings& settings, Container container) {
  WriteStyle style;
  style.id3v23 = settings.id3v23;
  if (settings.nameCase) style.id3Case = style.mp4Case = *settings.nameCase;
  if (container == Container::OggOpus) {
    // RFC 7845 section 5.2.1: an Opus comment header SHOULD NOT hold the REPLAYGAIN_* gains
    // and peaks beside the R128 ones.
    style.remove = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                    "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_REFERENCE_LOUDNESS"};
  }
  return style;
}

// Where the packets cannot tell: both files decoded whole, at once, each on a thread of its
// own. copyDecodedWithGain: the Opus header gain (Q7.8 dB) to decode the copy as though it had.
bool decodeTheSame(const std::string& original, const std::string& copy,
                   std::optional<int> copyDecodedWithGain, std::string& error) {
  std::string originalWords;
  auto decodingOriginal = std::async(std::launch::async, [&original, &originalWords] {
    return decodedDigest(original, {}, originalWords);
  });
  std::string words;
  const auto after = decodedDigest(copy, {copyDecodedWithGain}, words);
  const auto before = decodingOriginal.get();
  if (!before) {
    error = "the file cannot be decoded to check the copy: " + originalWords;
    return false;
  }
  if (!after) {
    error = "the copy cannot be decoded: " + words;
    return false;
  }
  if (*before != *after) {
    error = "the copy's audio differs from the file's (TagLib damaged it)";
    return false;
  }
  return true;
}

}  // namespace

bool carriesCompleteTags(Container container, const std::vector<TagEntry>& present, bool album,
                         const TagSettings& settings) {
  const auto has = [&](const char* key) {
    const TagEntry* entry = find(present, key);
    return entry != nullptr && !entry->value.empty();
  };
  if (container == Container::OggOpus)
    return has("R128_TRACK_GAIN") && (!album || has("R128_ALBUM_GAIN"));
  if (!has("REPLAYGAIN_TRACK_GAIN") || !has("REPLAYGAIN_TRACK_PEAK")) return false;
  if (album && (!has("REPLAYGAIN_ALBUM_GAIN") || !has("REPLAYGAIN_ALBUM_PEAK"))) return false;
  // Tags made for another reference level are not the ones asked for.
  const TagEntry* reference = find(present, "REPLAYGAIN_REFERENCE_LOUDNESS");
  return reference == nullptr || reference->value == referenceText(settings.referenceLufs);
}

bool copyIsSound(const std::string& original, const std::string& copy,
                 const std::vector<TagEntry>& entries, const std::optional<int>& headerBefore,
                 const std::optional<int>& headerAfter, std::string& error) {
  std::string words;
  const auto readBack = readLoudnessTags(copy, words);
  if (!readBack) {
    error = "the copy's tags cannot be read back: " + words;
    return false;
  }
  for (const TagEntry& entry : entries) {
    const TagEntry* found = find(readBack->present, entry.key);
    if (found == nullptr || found->value != entry.value) {
      error = "the copy's tags do not read back as written (" + entry.key + ")";
      return false;
    }
  }
  if (headerAfter) {
    const auto gain = opusOutputGain(copy, words);
    if (!gain || *gain != *headerAfter) {
      error = "the copy's Opus header gain does not read back as written";
      return false;
    }
  }
  // The packets compared, with no decode. A new Opus header gain changes the audio by that
  // gain alone, as asked: the rest of the ID header and every packet still compare, and the
  // gain itself read back above, so this needs no decode either.
  const PacketComparison packets =
      compareAudioPackets(original, copy, {.opusOutputGainMayDiffer = headerAfter.has_value()});
  if (packets.verdict == PacketComparison::Verdict::Same) return true;
  if (packets.verdict != PacketComparison::Verdict::Incomparable) {
    error = packets.why;
    return false;
  }
  return decodeTheSame(original, copy, headerAfter ? headerBefore : std::nullopt, error);
}

TagOutcome tagFile(const TagRequest& request, const TagSettings& settings) {
  TagOutcome outcome;
  std::string words;
  const auto contents = readLoudnessTags(request.path, words);
  if (!contents) {
    outcome.reason = words;
    return outcome;
  }
  outcome.container = contents->container;
  outcome.present = contents->present;
  const bool opus = contents->container == Container::OggOpus;
  if (opus) {
    outcome.opusHeaderBefore = opusOutputGain(request.path, words);
    if (!outcome.opusHeaderBefore) {
      outcome.reason = words;
      return outcome;
    }
  }
  Plan plan = opus ? opusPlan(request, settings, *outcome.opusHeaderBefore)
                   : replayGainPlan(request, settings);
  if (!plan.failure.empty()) {
    outcome.status = TagOutcome::Status::Skipped;
    outcome.reason = plan.failure;
    return outcome;
  }
  // Which program made the tags: a name of ours, as neither ReplayGain 2.0 nor RFC 7845 has one.
  if (!settings.program.empty()) plan.entries.push_back({"REPLAYGAIN_PROGRAM", settings.program});
  outcome.values = plan.entries;
  outcome.trackGain = plan.track;
  outcome.albumGain = plan.album;
  outcome.opusHeaderAfter = plan.opusHeaderAfter;
  if (settings.dryRun) {
    outcome.status = TagOutcome::Status::DryRun;
    return outcome;
  }
  const WriteStyle style = styleFor(settings, contents->container);
  const std::optional<int> headerBefore = outcome.opusHeaderBefore;
  const std::optional<int> headerAfter = outcome.opusHeaderAfter;
  RewriteSteps steps;
  steps.change = [&](const std::string& copy, std::string& error) {
    if (!writeLoudnessTags(copy, plan.entries, style, error)) return false;
    return !headerAfter || setOpusOutputGain(copy, *headerAfter, error);
  };
  steps.check = [&](const std::string& original, const std::string& copy, std::string& error) {
    return copyIsSound(original, copy, plan.entries, headerBefore, headerAfter, error);
  };
  if (!rewriteSafely(request.path, request.measured, steps, settings.keepTimes, words)) {
    outcome.reason = words;
    return outcome;
  }
  outcome.status = TagOutcome::Status::Written;
  return outcome;
}

}  // namespace tags
