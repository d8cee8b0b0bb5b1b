#include "DoneList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Report.h"

namespace analyse {

std::optional<DoneList> DoneList::read(const std::string& path, std::string* failure) {
  DoneList done;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return done;
    *failure = std::strerror(errno);
    return std::nullopt;
  }
  for (std::string line; std::getline(in, line);) {
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("file") || !object["file"].is_string()) {
      ++done.ignoredLines_;
    } else if (!object.contains("error")) {
      done.files_.insert(object["file"].get<std::string>());
    }
  }
  if (in.bad()) {
    *failure = std::strerror(errno);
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
