#include "SpecificationFile.h"

#include <algorithm>

#include "audio/verdict/SpecificationFile.h"
#include "audio/verdict/SpecificationParser.h"

namespace analyse {

namespace {

std::string knownIds(const std::vector<verdict::Specification>& specifications) {
  std::string ids;
  for (const auto& specification : specifications) {
    ids += (ids.empty() ? "" : ", ") + specification.id;
  }
  return ids;
}

}  // namespace

bool loadSpecifications(const std::vector<std::string>& userFiles,
                        const std::vector<std::string>& chosenIds, SpecificationChoice& choice,
                        std::string& error) {
  if (!verdict::readBundledSpecifications(choice.all, error)) return false;
  for (const std::string& path : userFiles) {
    std::vector<verdict::Specification> mine;
    if (!verdict::readSpecificationFile(path, mine, error)) return false;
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
