/*
 * Finds and replaces loudness tags in one audio file through TagLib. Reading and writing both open
 * the file first, which settles its container from the type of TagLib object that comes back; they
 * then try the Vorbis comment, the ID3v2 tag and the MP4 tag in turn, a null from one leading on
 * to the next. Names are upper-cased before they are compared, so a tag is found however it is
 * spelt. A write removes the old names and adds the new ones in memory, and the save at its end
 * puts them on the disk.
 */
#include "TagFile.h"

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tags {

namespace {

// The freeform atom's mean and name prefix for iTunes-style metadata, where the ReplayGain 2.0
// specification ("Metadata") keeps MP4's tags: "----:com.apple.iTunes:replaygain_track_gain".
constexpr const char* kMp4Prefix = "----:com.apple.iTunes:";

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF, which the bytes of non-ASCII UTF-8 would be where char is signed.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string inCase(const std::string& key, NameCase nameCase) {
  return nameCase == NameCase::Upper ? upper(key) : lower(key);
}

// The comparison is exact and the list is in upper case, so a key that has not been through
// upper() first is not found.
bool isLoudnessKey(const std::string& upperKey) {
  const auto& keys = loudnessTagKeys();
  return std::find(keys.begin(), keys.end(), upperKey) != keys.end();
}

// The encoding is named because TagLib otherwise takes a std::string as Latin-1 and would garble
// non-ASCII text.
TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// The file behind path and its container; null when none here.
struct OpenFile {
  // Owns the TagLib file. The pointer below is borrowed from it and holds only as long as this
  // does.
  TagLib::FileRef ref;
  TagLib::File* file = nullptr;
  // Stays empty for a format TagLib can open but that is not among the ones handled here.
  std::optional<Container> container;
};

// A null file passes through harmlessly: each dynamic_cast of null gives null, so the container
// stays empty and openFile can test for null afterwards.
void identify(OpenFile& open) {
  TagLib::File* file = open.ref.file();
  open.file = file;
  if (dynamic_cast<TagLib::FLAC::File*>(file))
    open.container = Container::Flac;
  else if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
    open.container = Container::OggVorbis;
  else if (dynamic_cast<TagLib::Ogg::FLAC::File*>(file))
    open.container = Container::OggFlac;
  else if (dynamic_cast<TagLib::Ogg::Opus::File*>(file))
    open.container = Container::OggOpus;
  else if (dynamic_cast<TagLib::MPEG::File*>(file))
    open.container = Container::Mp3;
  else if (dynamic_cast<TagLib::MP4::File*>(file))
    open.container = Container::Mp4;
  else if (dynamic_cast<TagLib::RIFF::WAV::File*>(file))
    open.container = Container::Wav;
  else if (dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
    open.container = Container::Aiff;
}

// Once this returns true the container is set, which is why the functions below dereference it
// without a test. The two errors tell apart a file TagLib cannot read and one it reads but that is
// not tagged here.
bool openFile(const std::string& path, OpenFile& open, std::string& error) {
  // False skips the audio properties (length, bit rate), as only the tags are needed.
  open.ref = TagLib::FileRef(path.c_str(), false);
  identify(open);
  if (open.ref.isNull() || open.file == nullptr || !open.file->isValid()) {
    error = "its tags cannot be read (TagLib does not know this format)";
    return false;
  }
  if (!open.container) {
    error =
        "tags are not written to this format (FLAC, Ogg Vorbis, Ogg FLAC, Opus, MP3, "
        "MP4/M4A, WAV and AIFF are)";
    return false;
  }
  return true;
}

// The static_casts rely on identify() having found the container by a dynamic_cast of this same
// pointer. Null means the container keeps its tags elsewhere. For FLAC, true makes an empty
// comment when there is none; a read does this too, but never saves it.
TagLib::Ogg::XiphComment* xiphOf(const OpenFile& open) {
  switch (*open.container) {
    case Container::Flac: return static_cast<TagLib::FLAC::File*>(open.file)->xiphComment(true);
    case Container::OggVorbis: return static_cast<TagLib::Ogg::Vorbis::File*>(open.file)->tag();
    case Container::OggFlac: return static_cast<TagLib::Ogg::FLAC::File*>(open.file)->tag();
    case Container::OggOpus: return static_cast<TagLib::Ogg::Opus::File*>(open.file)->tag();
    default: return nullptr;
  }
}

// create counts for MP3 alone. A read passes false and accepts a null, which ends as an empty list
// of tags; a write passes true so that there is a tag to add frames to.
TagLib::ID3v2::Tag* id3Of(const OpenFile& open, bool create) {
  switch (*open.container) {
    case Container::Mp3: return static_cast<TagLib::MPEG::File*>(open.file)->ID3v2Tag(create);
    case Container::Wav: return static_cast<TagLib::RIFF::WAV::File*>(open.file)->ID3v2Tag();
    case Container::Aiff: return static_cast<TagLib::RIFF::AIFF::File*>(open.file)->tag();
    default: return nullptr;
  }
}

// Goes through the known names, not through found, so the result takes their order and holds each
// name at most once. Of two REPLAYGAIN_TRACK_GAIN entries the first found is kept, and the break
// drops the second.
std::vector<TagEntry> inKeyOrder(std::vector<TagEntry> found) {
  std::vector<TagEntry> ordered;
  for (const std::string& key : loudnessTagKeys()) {
    for (const TagEntry& entry : found) {
      if (entry.key == key) {
        ordered.push_back(entry);
        break;
      }
    }
  }
  return ordered;
}

// A field may hold several values under one name; the first is taken, and a name without values is
// passed over.
std::vector<TagEntry> readXiph(const TagLib::Ogg::XiphComment& xiph) {
  std::vector<TagEntry> found;
  for (const auto& [name, values] : xiph.fieldListMap()) {
    const std::string key = upper(name.to8Bit(true));
    if (isLoudnessKey(key) && !values.isEmpty())
      found.push_back({key, values.front().to8Bit(true)});
  }
  return found;
}

std::vector<TagEntry> readId3(const TagLib::ID3v2::Tag& id3) {
  std::vector<TagEntry> found;
  for (TagLib::ID3v2::Frame* frame : id3.frameList("TXXX")) {
    const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    // A TXXX frame that TagLib holds as some other class has no description to compare.
    if (text == nullptr) continue;
    const std::string key = upper(text->description().to8Bit(true));
    const TagLib::StringList fields = text->fieldList();
    // The first field is the description itself, the value follows.
    if (isLoudnessKey(key) && fields.size() >= 2) found.push_back({key, fields[1].to8Bit(true)});
  }
  return found;
}

// The prefix is upper-cased along with the name so that its case does not matter either.
// "----:com.apple.iTunes:replaygain_track_gain" loses the 22 characters of the prefix and leaves
// REPLAYGAIN_TRACK_GAIN.
std::vector<TagEntry> readMp4(const TagLib::MP4::Tag& mp4) {
  std::vector<TagEntry> found;
  const std::string prefix = upper(kMp4Prefix);
  for (const auto& [name, item] : mp4.itemMap()) {
    const std::string full = upper(name.to8Bit(true));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with the prefix.
    if (full.rfind(prefix, 0) != 0) continue;
    const std::string key = full.substr(prefix.size());
    const TagLib::StringList values = item.toStringList();
    if (isLoudnessKey(key) && !values.isEmpty())
      found.push_back({key, values.front().to8Bit(true)});
  }
  return found;
}

// Removes every TXXX frame whose description is one of names, in any case.
void removeId3(TagLib::ID3v2::Tag& id3, const std::vector<std::string>& names) {
  // A copy of the list, since removeFrame changes the tag's own list during the loop.
  const TagLib::ID3v2::FrameList frames = id3.frameList("TXXX");
  for (TagLib::ID3v2::Frame* frame : frames) {
    const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    if (text == nullptr) continue;
    const std::string key = upper(text->description().to8Bit(true));
    // True also deletes the frame, so neither frame nor text may be used after this.
    if (std::find(names.begin(), names.end(), key) != names.end()) id3.removeFrame(frame, true);
  }
}

void removeMp4(TagLib::MP4::Tag& mp4, const std::vector<std::string>& names) {
  const std::string prefix = upper(kMp4Prefix);
  // Names are gathered first and removed after the loop, as removing an item would disturb the map
  // being walked. They are kept in the file's own spelling, which removeItem needs to find them.
  std::vector<TagLib::String> doomed;
  for (const auto& [name, item] : mp4.itemMap()) {
    const std::string full = upper(name.to8Bit(true));
    if (full.rfind(prefix, 0) != 0) continue;
    const std::string key = full.substr(prefix.size());
    if (std::find(names.begin(), names.end(), key) != names.end()) doomed.push_back(name);
  }
  for (const auto& name : doomed) mp4.removeItem(name);
}

bool save(const OpenFile& open, const WriteStyle& style) {
  const auto version = style.id3v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
  switch (*open.container) {
    case Container::Mp3:
      // Only the ID3v2 tag is written. StripNone leaves other kinds of tag in the file, and
      // DoNotDuplicate stops TagLib from copying values between ID3v1 and ID3v2.
      return static_cast<TagLib::MPEG::File*>(open.file)->save(TagLib::MPEG::File::ID3v2,
                                                               TagLib::File::StripNone, version,
                                                               TagLib::File::DoNotDuplicate);
    case Container::Wav:
      return static_cast<TagLib::RIFF::WAV::File*>(open.file)->save(
          TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version);
    case Container::Aiff: return static_cast<TagLib::RIFF::AIFF::File*>(open.file)->save(version);
    default: return open.file->save();
  }
}

}  // namespace

const char* containerName(Container container) {
  switch (container) {
    case Container::Flac: return "FLAC";
    case Container::OggVorbis: return "Ogg Vorbis";
    case Container::OggFlac: return "Ogg FLAC";
    case Container::OggOpus: return "Opus";
    case Container::Mp3: return "MP3";
    case Container::Mp4: return "MP4";
    case Container::Wav: return "WAV";
    case Container::Aiff: return "AIFF";
  }
  // Reached only with a value outside the enum, as each enumerator returns above.
  return "";
}

// Names added here must be in upper case, or the comparisons with upper-cased names will miss
// them. The list is built once, on the first call, which C++ makes safe between threads.
const std::vector<std::string>& loudnessTagKeys() {
  static const std::vector<std::string> keys = {
      "REPLAYGAIN_TRACK_GAIN",
      "REPLAYGAIN_TRACK_PEAK",
      "REPLAYGAIN_ALBUM_GAIN",
      "REPLAYGAIN_ALBUM_PEAK",
      "REPLAYGAIN_REFERENCE_LOUDNESS",
      "R128_TRACK_GAIN",
      "R128_ALBUM_GAIN",
      "REPLAYGAIN_PROGRAM",
  };
  return keys;
}

// A readable file without loudness tags is a success with an empty list, not nullopt.
std::optional<TagFileContents> readLoudnessTags(const std::string& path, std::string& error) {
  OpenFile open;
  if (!openFile(path, open, error)) return std::nullopt;
  TagFileContents contents{*open.container, {}};
  if (auto* xiph = xiphOf(open)) {
    contents.present = inKeyOrder(readXiph(*xiph));
  } else if (auto* id3 = id3Of(open, false)) {
    contents.present = inKeyOrder(readId3(*id3));
  } else if (*open.container == Container::Mp4) {
    if (auto* mp4 = static_cast<TagLib::MP4::File*>(open.file)->tag()) {
      contents.present = inKeyOrder(readMp4(*mp4));
    }
  }
  return contents;
}

bool writeLoudnessTags(const std::string& path, const std::vector<TagEntry>& entries,
                       const WriteStyle& style, std::string& error) {
  OpenFile open;
  if (!openFile(path, open, error)) return false;
  // TagLib falls back to opening a file read-only when it may not write to it, so a successful
  // open does not show that a save can work.
  if (open.file->readOnly()) {
    error = "the copy cannot be opened for writing";
    return false;
  }
  // All removals come before the first addition, so a name both in style.remove and in entries
  // ends up written. For Opus, removing REPLAYGAIN_TRACK_GAIN and setting R128_TRACK_GAIN clears
  // both names, then adds the second alone. The names must be in upper case, as removeId3 and
  // removeMp4 compare them with upper-cased ones.
  std::vector<std::string> replaced = style.remove;
  for (const TagEntry& entry : entries) replaced.push_back(entry.key);
  if (auto* xiph = xiphOf(open)) {
    // ReplayGain 2.0 ("Metadata"): a Vorbis comment field per value. Names are matched
    // without case (Vorbis I specification, section 5.2.1).
    for (const std::string& key : replaced) xiph->removeFields(utf8(key));
    for (const TagEntry& entry : entries) xiph->addField(utf8(entry.key), utf8(entry.value), true);
  } else if (auto* id3 = id3Of(open, true)) {
    // ReplayGain 2.0 ("Metadata"): in ID3v2, a TXXX frame whose description is the name.
    removeId3(*id3, replaced);
    // ID3v2.3 has no UTF-8; the values are ASCII, so Latin-1 holds them unchanged.
    const auto encoding = style.id3v23 ? TagLib::String::Latin1 : TagLib::String::UTF8;
    for (const TagEntry& entry : entries) {
      auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(encoding);
      frame->setDescription(utf8(inCase(entry.key, style.id3Case)));
      frame->setText(utf8(entry.value));
      // The tag takes ownership of the frame, hence release(); until then the unique_ptr frees it
      // if a step above throws.
      id3->addFrame(frame.release());
    }
  } else if (*open.container == Container::Mp4) {
    auto* mp4 = static_cast<TagLib::MP4::File*>(open.file)->tag();
    if (mp4 == nullptr) {
      error = "the MP4 file has no place for tags";
      return false;
    }
    removeMp4(*mp4, replaced);
    for (const TagEntry& entry : entries) {
      // setItem replaces only an item of exactly this name, so other spellings had to go first.
      // With the default style the name is "----:com.apple.iTunes:replaygain_track_gain".
      mp4->setItem(utf8(kMp4Prefix + inCase(entry.key, style.mp4Case)),
                   TagLib::MP4::Item(TagLib::StringList(utf8(entry.value))));
    }
  }
  if (!save(open, style)) {
    error = "TagLib could not save the tags";
    return false;
  }
  return true;
}

}  // namespace tags
