// The three machine-readable outputs carry the same results, and a file name with a
// comma, a quote, a newline and non-ASCII characters survives each of them.
#include <gtest/gtest.h>

#include <fstream>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputFormats, JsonLinesAndCsvAgreeWithJsonAndKeepOddNames) {
  fixtures::TempDir dir;
  const fs::path folder = dir / "in";
  fs::create_directory(folder);
  const std::string odd =
      (folder / "a, \"quoted\"\nline \xC3\xA9t\xC3\xA9 \xE2\x99\xAB.wav").string();
  cli::writeSine(odd, -23);
  const std::string plain = cli::writeSine(folder / "plain.wav", -14.5, 2.0).string();
  const std::string quiet = (folder / "quiet.wav").string();
  fixtures::writeWav(quiet, {48000, 2, 48000, [](std::int64_t, int) { return 0.0; }});
  const std::string missing = (folder / "missing, \"x\".wav").string();
  const std::vector<std::string> files = {odd, plain, quiet, missing};

  std::vector<std::string> outputs;
  for (const char* format : {"--json", "--jsonl", "--csv"}) {
    std::vector<std::string> args = {format};
    args.insert(args.end(), files.begin(), files.end());
    const cli::CliRun r = cli::runCli(args, dir.path());
    EXPECT_EQ(r.status, 1) << format << ": the missing file fails the run";
    const fs::path out = dir / (std::string("out") + (format + 1));
    std::ofstream(out, std::ios::binary) << r.out;
    outputs.push_back(out.string());
  }

  // The names as a JSON reader gets them back.
  const auto array = nlohmann::json::parse(cli::readFile(outputs[0]));
  ASSERT_EQ(array.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(array[i].at("file"), files[i]);
  EXPECT_EQ(array[3].at("code"), 1);

  // The CSV as the RFC has it: CR LF line ends, the odd name quoted with its quotes doubled.
  const std::string csv = cli::readFile(outputs[2]);
  EXPECT_EQ(
      csv.rfind("file,integrated_lufs,short_term_lufs,momentary_lufs,loudness_range_lu,"
                "sample_peak_dbfs,true_peak_dbtp,max_momentary_lufs,max_short_term_lufs,plr_db,"
                "error,code,decode_errors,damaged_seconds\r\n",
                0),
      0u)
      << csv;
  EXPECT_NE(csv.find("\"" + (folder / "a, \"\"quoted\"\"\nline ").string()), std::string::npos);
  EXPECT_NE(csv.find("/quiet.wav,,,,0.00,,,,,,,,0,0.00\r\n"), std::string::npos)
      << "silence: empty cells";
  EXPECT_NE(csv.find(",,file not found or unreadable,1,,\r\n"), std::string::npos);

  // Python's json and csv modules read all three to the same results.
  const std::string command = std::string(PYTHON_EXECUTABLE) + " " + CHECK_FORMATS_SCRIPT + " " +
                              outputs[0] + " " + outputs[1] + " " + outputs[2];
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
