// Every case of the EBU tables that can be synthesised, made here and measured as the
// window measures (the reference files have their own run: run-reference-files.sh).
#include <gtest/gtest.h>

#include "ConformanceCases.h"

namespace {

std::vector<conformance::ConformanceCase> synthesisable() {
  std::vector<conformance::ConformanceCase> cases;
  for (auto& c : conformance::conformanceCases()) {
    if (c.synthesise) cases.push_back(std::move(c));
  }
  return cases;
}

class SynthesisedConformance : public testing::TestWithParam<conformance::ConformanceCase> {};

TEST_P(SynthesisedConformance, MeetsTheTolerance) {
  const auto& c = GetParam();
  fixtures::TempDir dir;
  const auto plain = dir / "signal.wav";
  fixtures::writeWav(plain, c.synthesise(), fixtures::WavEncoding::Pcm24);
  auto file = plain;
  if (!c.ffmpegLayout.empty()) {
    file = dir / "layout.wav";
    fixtures::encode(plain, file,
                     "-af channelmap=channel_layout=" + c.ffmpegLayout + " -c:a pcm_s24le");
  }
  conformance::checkCase(c, file);
}

INSTANTIATE_TEST_SUITE_P(Ebu, SynthesisedConformance, testing::ValuesIn(synthesisable()),
                         [](const testing::TestParamInfo<conformance::ConformanceCase>& param) {
                           return param.param.name;
                         });

}  // namespace
