// Results that cannot be written are a failure, never a silent success.
#include <gtest/gtest.h>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

TEST(OutputFailure, AFullDeviceEndsWithAMessageAndStatusOne) {
  fixtures::TempDir dir;
  const std::string file = cli::writeSine(dir / "tone.wav", -23).string();
  const auto err = dir / "err.txt";
  for (const char* format : {"--text", "--json", "--jsonl", "--csv"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {file, file};
    if (std::string(format) != "--text") args.insert(args.begin(), format);
    cli::CliProcess process(args, "/dev/full", err);
    EXPECT_EQ(process.wait(), 1);
    EXPECT_EQ(cli::readFile(err),
              "vellacor-analyse: cannot write the results: No space left on device\n");
  }
}

}  // namespace
