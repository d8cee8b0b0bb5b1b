// The same checks on the EBU reference files, in the folder named by VELLACOR_EBU_TEST_SET
// (run-reference-files.sh finds it). A case whose file is absent is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ConformanceCases.h"

namespace {

std::vector<conformance::ConformanceCase> withReferenceFiles() {
  std::vector<conformance::ConformanceCase> cases;
  for (auto& c : conformance::conformanceCases()) {
    if (!c.referenceFile.empty()) cases.push_back(std::move(c));
  }
  return cases;
}

class ReferenceFiles : public testing::TestWithParam<conformance::ConformanceCase> {};

TEST_P(ReferenceFiles, MeetsTheTolerance) {
  const char* folder = std::getenv("VELLACOR_EBU_TEST_SET");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VELLACOR_EBU_TEST_SET is not set";
  const auto file = std::filesystem::path(folder) / GetParam().referenceFile;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not in the test set";
  conformance::checkCase(GetParam(), file);
}

INSTANTIATE_TEST_SUITE_P(Ebu, ReferenceFiles, testing::ValuesIn(withReferenceFiles()),
                         [](const testing::TestParamInfo<conformance::ConformanceCase>& param) {
                           return param.param.name;
                         });

}  // namespace
