// Several files at a time: the output is the one file-at-a-time run's, byte for byte.
#include <gtest/gtest.h>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;

TEST(Batch, FourAtATimeWritesWhatOneAtATimeWrites) {
  fixtures::TempDir dir;
  const fs::path folder = dir / "in";
  fs::create_directories(folder / "nested");
  // The first file is the longest, so with four workers the later ones finish first and
  // must wait for it; a failure sits in the middle.
  cli::writeSine(folder / "01-long.wav", -18, 8.0);
  for (int i = 2; i <= 9; ++i) {
    cli::writeSine(folder / ("0" + std::to_string(i) + ".wav"), -30 + i, 0.5 + 0.25 * i, 1 + i % 2);
  }
  cli::writeSine(folder / "nested" / "10.wav", -23, 1.0);
  const std::string missing = (dir / "missing.wav").string();

  for (const char* format : {"--json", "--jsonl", "--csv", "--text"}) {
    std::vector<std::string> args;
    if (std::string(format) != "--text") args.push_back(format);
    args.insert(args.end(), {folder.string(), missing});
    std::vector<std::string> oneAtATime = args;
    oneAtATime.insert(oneAtATime.begin(), {"-j", "1"});
    std::vector<std::string> fourAtATime = args;
    fourAtATime.insert(fourAtATime.begin(), "-j4");
    const cli::CliRun one = cli::runCli(oneAtATime, dir.path());
    const cli::CliRun four = cli::runCli(fourAtATime, dir.path());
    SCOPED_TRACE(format);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(one.out, four.out);
    EXPECT_EQ(one.err, four.err);
    EXPECT_NE(one.out.find("10.wav"), std::string::npos) << "the nested file was found";
  }
}

}  // namespace
