/*
 * Opens a file with libavformat and gathers its metadata dictionaries into one ordered list of
 * name and text pairs. Each entry is renamed first, then tested against the container's own
 * properties, then against the names already taken, so both tests see upper-case names. The
 * container's dictionary goes in before the audio stream's, so its text wins where both carry a
 * name.
 */
#include "FfmpegTags.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tags {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::toupper is undefined for most negative values,
  // which bytes above 127 become where plain char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// FFmpeg's generic names (libavformat/avformat.h, "Metadata") where TagLib's differ, in any
// case (Matroska's keep the case they were written in).
std::string taglibName(std::string_view ffmpegName) {
  std::string lower(ffmpegName);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Keys are lower case, as they are compared with the lowered name: "Track" gives TRACKNUMBER,
  // while "title" is not listed and becomes TITLE.
  static constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
      {"album_artist", "ALBUMARTIST"},
      {"track", "TRACKNUMBER"},
      {"disc", "DISCNUMBER"},
      {"encoded_by", "ENCODEDBY"},
      {"publisher", "LABEL"},
      {"comment", "COMMENT"},
      {"lyrics", "LYRICS"},
      {"performer", "PERFORMER"},
      {"composer", "COMPOSER"},
  };
  for (const auto& [from, to] : kRenamed) {
    if (lower == from) return std::string(to);
  }
  return upper(ffmpegName);
}

// Names of the container's or the stream's own properties, not the recording's.
bool describesTheContainer(const std::string& name) {
  for (const char* whole :
       {"MAJOR_BRAND", "MINOR_VERSION", "COMPATIBLE_BRANDS", "CREATION_TIME", "HANDLER_NAME",
        "VENDOR_ID", "DURATION", "BPS", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES", "LANGUAGE"}) {
    if (name == whole) return true;
  }
  return name.rfind("_STATISTICS_", 0) == 0 || name.rfind("DURATION-", 0) == 0 ||
         name.rfind("BPS-", 0) == 0 || name.rfind("NUMBER_OF_", 0) == 0;
}

void take(const AVDictionary* dictionary, std::vector<std::pair<std::string, std::string>>& tags) {
  const AVDictionaryEntry* entry = nullptr;
  // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last one back
  // moves on to the next.
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    const std::string name = taglibName(entry->key);
    // An empty value is skipped before it can claim the name, so a later entry with text still
    // gets in.
    if (describesTheContainer(name) || *entry->value == '\0') continue;
    const bool known = std::any_of(tags.begin(), tags.end(),
                                   [&name](const auto& tag) { return tag.first == name; });
    if (!known) tags.emplace_back(name, entry->value);
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ffmpegTextTags(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> tags;
  AVFormatContext* format = nullptr;
  // A failed open frees the context itself, so there is nothing to close here.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return tags;
  take(format->metadata, tags);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    take(format->streams[i]->metadata, tags);
    break;
  }
  avformat_close_input(&format);
  return tags;
}

}  // namespace tags
