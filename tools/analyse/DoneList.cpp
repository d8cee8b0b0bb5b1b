#include "DoneList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "LineReader.h"
#include "Report.h"

namespace analyse {

namespace {

// A result line with --timeline carries two numbers per 100 ms step: some 16 MB for a day of
// audio. Longer lines are no output of ours.
constexpr std::size_t kMaxResultLine = std::size_t{64} << 20;

}  // namespace

std::optional<DoneList> DoneList::read(const std::string& path, std::string* failure) {
  DoneList done;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return done;
    *failure = std::strerror(errno);
    return std::nullopt;
  }
  LineReader reader(file, '\n', kMaxResultLine);
  std::string line;
  LineReader::Status status;
  while ((status = reader.next(line)) == LineReader::Status::Line) {
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_object() && object.contains("kind") && object["kind"] == "album") {
      continue;  // an album's own line (--album): its tracks have lines of their own
    } else if (!object.is_object() || !object.contains("file") || !object["file"].is_string()) {
      ++done.ignoredLines_;
    } else if (!object.contains("error")) {
      done.files_.insert(object["file"].get<std::string>());
    }
  }
  std::fclose(file);
  if (status != LineReader::Status::End) {
    *failure = reader.problem();
    return std::nullopt;
  }
  return done;
}

bool DoneList::contains(const std::string& path) const {
  if (files_.empty()) return false;
  // The name as a reader of our JSON gets it back.
  const auto asWritten = nlohmann::json::parse(jsonString(path));
  return files_.contains(asWritten.get<std::string>());
}

}  // namespace analyse
