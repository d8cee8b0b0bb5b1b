#include "audio/verdict/SpecificationFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/verdict/SpecificationParser.h"

// Both set by src/audio/verdict/CMakeLists.txt from the install directories of this build.
#ifndef VELLACOR_DATA_DIR
#error "VELLACOR_DATA_DIR: the installed data folder, e.g. /usr/local/share/vellacor"
#endif
#ifndef VELLACOR_DATA_DIR_FROM_BIN
#error "VELLACOR_DATA_DIR_FROM_BIN: the data folder relative to the executable's"
#endif

namespace verdict {

namespace {

namespace fs = std::filesystem;

fs::path executableFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

// The whole of a file; false with error set when it cannot be read.
bool readText(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read '" + path + "'";
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
  text = content.str();
  return true;
}

bool findBundled(std::string& path, std::string& error) {
  const auto candidates = bundledSpecificationCandidates();
  for (const std::string& candidate : candidates) {
    std::error_code ignored;
    if (fs::is_regular_file(candidate, ignored)) {
      path = candidate;
      return true;
    }
  }
  error = std::string("cannot find ") + kSpecificationFileName + " (looked in:";
  for (const std::string& candidate : candidates) error += " " + candidate;
  error += ")";
  return false;
}

}  // namespace

std::vector<std::string> bundledSpecificationCandidates() {
  std::vector<std::string> candidates;
  if (const fs::path folder = executableFolder(); !folder.empty()) {
    candidates.push_back((folder / kSpecificationFileName).string());
    candidates.push_back(
        (folder / VELLACOR_DATA_DIR_FROM_BIN / kSpecificationFileName).lexically_normal().string());
  }
  candidates.push_back((fs::path(VELLACOR_DATA_DIR) / kSpecificationFileName).string());
  return candidates;
}

bool readSpecificationFile(const std::string& path, std::vector<Specification>& out,
                           std::string& error) {
  std::string text;
  if (!readText(path, text, error)) return false;
  try {
    out = parseSpecifications(text);
  } catch (const SpecificationError& problem) {
    error = path + ": " + problem.what();
    return false;
  }
  return true;
}

bool readBundledSpecifications(std::vector<Specification>& out, std::string& error) {
  std::string path;
  return findBundled(path, error) && readSpecificationFile(path, out, error);
}

}  // namespace verdict
