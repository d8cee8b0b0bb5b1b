// Reads a specifications file into Specification values, with errors that name the line (a
// text that is not JSON) or the entry and the field (JSON of the wrong form). Stateless.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audio/verdict/Specification.h"

namespace verdict {

// A specifications file that cannot be used. what() is one sentence without the file's name,
// e.g. "line 4, column 7: syntax error ..." or "entry 2 (\"atsc-a85\"): field
// \"limits.true_peak_dbtp.max\": expected a number".
class SpecificationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The specifications of a file's text, in the file's order. Throws SpecificationError.
std::vector<Specification> parseSpecifications(std::string_view text);

// base with each of overrides in place of base's entry of the same id, or added at the end.
std::vector<Specification> withOverrides(std::vector<Specification> base,
                                         const std::vector<Specification>& overrides);

// The entry of id; nullptr when there is none.
const Specification* findSpecification(const std::vector<Specification>& specifications,
                                       std::string_view id);

}  // namespace verdict
