// libFuzzer target over the specifications file reader: any bytes are refused with a
// SpecificationError or read, never a crash or another exception; what is read can be judged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "audio/verdict/SpecificationParser.h"
#include "audio/verdict/Verdict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    verdict::MeasuredValues values;
    values.integratedLufs = -23.0;
    values.truePeakDbtp = -1.0;
    values.durationSeconds = 10.0;
    for (const auto& specification : verdict::parseSpecifications(text)) {
      verdict::judge(specification, values);
    }
  } catch (const verdict::SpecificationError&) {
  }
  return 0;
}
