// The specifications the analyser judges files against: the bundled file, found beside the
// executable or in the data folder it was installed with (verdict/SpecificationFile.h, as the
// window finds it), then the user's --spec-file files, each adding entries or replacing those
// of the same id. Used once, before measuring, on the main thread.
#pragma once

#include <string>
#include <vector>

#include "audio/verdict/Specification.h"

namespace analyse {

struct SpecificationChoice {
  std::vector<verdict::Specification> all;     // bundled, then the user's
  std::vector<verdict::Specification> chosen;  // the --spec ids, in the order given
};

// Reads the bundled file and userFiles, then picks chosenIds (each once, in order). False
// with error set (one sentence naming the file, and the line or entry and field) when a file
// cannot be read or used, or an id names no delivery specification.
bool loadSpecifications(const std::vector<std::string>& userFiles,
                        const std::vector<std::string>& chosenIds, SpecificationChoice& choice,
                        std::string& error);

// --list-specs: one line per specification, its id, name, kind, document and version.
std::string specificationList(const std::vector<verdict::Specification>& specifications);

}  // namespace analyse
