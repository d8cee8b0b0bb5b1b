#include "SpecificationFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/verdict/SpecificationParser.h"

// Both set by tools/analyse/CMakeLists.txt from the install directories of this build.
#ifndef VELLACOR_DATA_DIR
#error "VELLACOR_DATA_DIR: the installed data folder, e.g. /usr/local/share/vellacor"
#endif
#ifndef VELLACOR_DATA_DIR_FROM_BIN
#error "VELLACOR_DATA_DIR_FROM_BIN: the data folder relative to the executable's"
#endif

namespace analyse {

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

bool readSpecifications(const std::string& path, std::vector<verdict::Specification>& out,
                        std::string& error) {
  std::string text;
  if (!readText(path, text, error)) return false;
  try {
    out = verdict::parseSpecifications(text);
  } catch (const verdict::SpecificationError& problem) {
    error = path + ": " + problem.what();
    return false;
  }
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

std::string knownIds(const std::vector<verdict::Specification>& specifications) {
  std::string ids;
  for (const auto& specification : specifications) {
    ids += (ids.empty() ? "" : ", ") + specification.id;
  }
  return ids;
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

bool loadSpecifications(const std::vector<std::string>& userFiles,
                        const std::vector<std::string>& chosenIds, SpecificationChoice& choice,
                        std::string& error) {
  std::string bundledPath;
  if (!findBundled(bundledPath, error) || !readSpecifications(bundledPath, choice.all, error)) {
    return false;
  }
  for (const std::string& path : userFiles) {
    std::vector<verdict::Specification> mine;
    if (!readSpecifications(path, mine, error)) return false;
    choice.all = verdict::withOverrides(std::move(choice.all), mine);
  }
  choice.chosen.clear();
  for (const std::string& id : chosenIds) {
    const verdict::Specification* found = verdict::findSpecification(choice.all, id);
    if (found == nullptr) {
      error = "no specification '" + id + "' (known: " + knownIds(choice.all) + ")";
      return false;
    }
    const bool already = verdict::findSpecification(choice.chosen, id) != nullptr;
    if (!already) choice.chosen.push_back(*found);
  }
  return true;
}

std::string specificationList(const std::vector<verdict::Specification>& specifications) {
  std::size_t idWidth = 0;
  for (const auto& specification : specifications) {
    idWidth = std::max(idWidth, specification.id.size());
  }
  std::string out;
  for (const auto& specification : specifications) {
    std::string line = specification.id;
    line.resize(idWidth + 2, ' ');
    line += specification.name;
    line += specification.kind == verdict::Kind::Platform ? "  [platform]" : "  [delivery]";
    if (!specification.document.empty()) line += "  " + specification.document;
    if (!specification.version.empty()) line += ", " + specification.version;
    if (specification.year) line += " (" + std::to_string(*specification.year) + ")";
    out += line + "\n";
  }
  return out;
}

}  // namespace analyse
