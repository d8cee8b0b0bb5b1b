// Loudness tags read from and written into one file through TagLib, in the place each
// container keeps them: Vorbis comments (FLAC, Ogg Vorbis, Ogg FLAC, Ogg Opus), ID3v2 TXXX
// frames (MP3, and the ID3 chunk of WAV and AIFF), MP4 freeform atoms. Any thread, one file
// per call (TagLib keeps no state between files that a write changes).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tags {

enum class Container { Flac, OggVorbis, OggFlac, OggOpus, Mp3, Mp4, Wav, Aiff };

// "FLAC", "Ogg Vorbis", ... for messages.
const char* containerName(Container container);

// One tag: its name in upper case as the ReplayGain 2.0 specification and RFC 7845 spell it
// (REPLAYGAIN_TRACK_GAIN, R128_TRACK_GAIN, ...), and its text.
struct TagEntry {
  std::string key;
  std::string value;
  bool operator==(const TagEntry&) const = default;
};

// Every name this program writes or replaces, in the order it writes them.
const std::vector<std::string>& loudnessTagKeys();

struct TagFileContents {
  Container container;
  std::vector<TagEntry> present;  // the loudness tags found, in loudnessTagKeys() order
};

// The container and the loudness tags of path (names matched without regard to case);
// nullopt with error set when TagLib cannot read it or it is no container written here.
std::optional<TagFileContents> readLoudnessTags(const std::string& path, std::string& error);

enum class NameCase { Upper, Lower };

struct WriteStyle {
  bool id3v23 = false;  // ID3v2.3 in place of ID3v2.4 (MP3, WAV, AIFF)
  // The case of the names in ID3v2 TXXX descriptions and MP4 freeform atoms (Vorbis comment
  // names are upper case: TagLib writes them so, and readers match them without case).
  NameCase id3Case = NameCase::Upper;
  NameCase mp4Case = NameCase::Lower;
  // Names to take away as well (for Opus, RFC 7845 section 5.2.1's REPLAYGAIN_* tags).
  std::vector<std::string> remove;
};

// Sets each of entries in path, replacing any tag of the same name in any case, and saves.
// False with error set when TagLib cannot open or save it. Only ever called on a copy.
bool writeLoudnessTags(const std::string& path, const std::vector<TagEntry>& entries,
                       const WriteStyle& style, std::string& error);

}  // namespace tags
