// Where the bundled specifications file lies and how a specifications file is read, for the
// analyser and the window alike: beside the executable in a build tree, else in the data
// folder it was installed with. Reads files only; no state. Any thread.
#pragma once

#include <string>
#include <vector>

#include "audio/verdict/Specification.h"

namespace verdict {

inline constexpr const char* kSpecificationFileName = "specifications.json";

// The places the bundled file is looked for, in order: the executable's folder; the data
// folder at the same place relative to the executable as at install time; the data folder
// the build was configured to install to.
std::vector<std::string> bundledSpecificationCandidates();

// The specifications of the file at path (UTF-8 or the system's bytes), in its order. False
// with error set (one sentence beginning with the path, then the line or the entry and
// field) when the file cannot be read or used.
bool readSpecificationFile(const std::string& path, std::vector<Specification>& out,
                           std::string& error);

// The bundled file's specifications, from the first of the candidates that is a file. False
// with error set when none is, or it cannot be read or used.
bool readBundledSpecifications(std::vector<Specification>& out, std::string& error);

}  // namespace verdict
