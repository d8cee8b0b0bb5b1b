// Small audio files and JSON readers for the command-line tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "Ffmpeg.h"

namespace cli {

// A 1 kHz sine at dbfs (peak), seconds long, 48 kHz 16-bit WAV.
inline std::filesystem::path writeSine(const std::filesystem::path& path, double dbfs,
                                       double seconds = 1.0, int channels = 2) {
  fixtures::writeWav(path, {48000, channels, static_cast<std::int64_t>(seconds * 48000),
                            fixtures::sine(1000.0, 48000, std::pow(10.0, dbfs / 20.0))});
  return path;
}

// The objects of JSON lines; a line that does not parse fails the test that reads it.
inline std::vector<nlohmann::json> parseJsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  return objects;
}

// The "file" of each object, in order.
inline std::vector<std::string> filesOf(const std::vector<nlohmann::json>& objects) {
  std::vector<std::string> files;
  for (const auto& object : objects) files.push_back(object.at("file").get<std::string>());
  return files;
}

// The tags an independent reader finds: ffprobe's format and stream tags together, names as
// stored.
inline std::map<std::string, std::string> probedTags(const std::filesystem::path& path) {
  const auto probed = nlohmann::json::parse(fixtures::ffprobeOutput(
      {"-show_entries", "format_tags:stream_tags", "-of", "json", path.string()}));
  std::map<std::string, std::string> found;
  const auto take = [&found](const nlohmann::json& holder) {
    if (!holder.contains("tags")) return;
    for (const auto& [key, value] : holder.at("tags").items()) found[key] = value;
  };
  if (probed.contains("format")) take(probed.at("format"));
  for (const auto& stream : probed.value("streams", nlohmann::json::array())) take(stream);
  return found;
}

// The value of name in tags, matched without case; empty when absent.
inline std::string tagValue(const std::map<std::string, std::string>& tags, std::string name) {
  for (const auto& [key, value] : tags) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::toupper(a) == std::toupper(b); })) {
      return value;
    }
  }
  return {};
}

}  // namespace cli
