// vellacor-analyse as a user runs it: blocks of text, the JSON array, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "AudioFixtures.h"
#include "CliRunner.h"

namespace {

using cli::CliRun;

class AnalyseCli : public testing::Test {
 protected:
  CliRun run(const std::vector<std::string>& args) { return cli::runCli(args, dir_.path()); }
  std::string sine(const std::string& name, double dbfs) {
    const auto path = dir_ / name;
    fixtures::writeWav(
        path, {48000, 2, 4 * 48000, fixtures::sine(1000.0, 48000, std::pow(10.0, dbfs / 20.0))});
    return path.string();
  }
  std::string silence(const std::string& name) {
    const auto path = dir_ / name;
    fixtures::writeWav(path, {48000, 2, 48000, [](std::int64_t, int) { return 0.0; }});
    return path.string();
  }
  fixtures::TempDir dir_;
};

TEST_F(AnalyseCli, TextBlocksInArgumentOrder) {
  const std::string first = sine("first.wav", -23);
  const std::string second = sine("second.wav", -20);
  const CliRun r = run({first, second});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
  const std::string expectedFirst = first +
                                    "\n"
                                    "  Integrated            -23.0 LU\n"
                                    "  Short (3 s)           -23.0 LU\n"
                                    "  Momentary (400 ms)    -23.0 LU\n"
                                    "  LRA                     0.0 dB\n"
                                    "  Peak                  -23.0 dB\n"
                                    "  TruePeak              -23.0 dB\n";
  EXPECT_EQ(r.out.substr(0, expectedFirst.size()), expectedFirst);
  const auto secondAt = r.out.find("\n\n" + second + "\n  Integrated            -20.0 LU\n");
  EXPECT_NE(secondAt, std::string::npos) << r.out;
}

TEST_F(AnalyseCli, JsonKeepsOrderAndReportsFailuresInPlace) {
  const std::string good = sine("good.wav", -23);
  const std::string missing = (dir_ / "missing.wav").string();
  const std::string quiet = silence("quiet.wav");
  const CliRun r = run({"--json", good, missing, quiet});
  EXPECT_EQ(r.status, 1) << "a failed file fails the run";
  // Numbers become N, so the shape is compared whole; the values are checked below.
  const std::string shape = std::regex_replace(r.out, std::regex(R"(-?[0-9]+\.[0-9]{2}\b)"), "N");
  const std::string expected =
      "[\n"
      "  {\"file\": \"" +
      good +
      "\", \"integrated_lufs\": N, \"short_term_lufs\": N, "
      "\"momentary_lufs\": N, \"loudness_range_lu\": N, \"sample_peak_dbfs\": N, "
      "\"true_peak_dbtp\": N, \"max_momentary_lufs\": N, \"max_short_term_lufs\": N, "
      "\"plr_db\": N, \"decode_errors\": 0, \"damaged_seconds\": N},\n"
      "  {\"file\": \"" +
      missing +
      "\", \"error\": \"file not found or unreadable\", \"code\": 1},\n"
      "  {\"file\": \"" +
      quiet +
      "\", \"integrated_lufs\": null, \"short_term_lufs\": null, "
      "\"momentary_lufs\": null, \"loudness_range_lu\": N, \"sample_peak_dbfs\": null, "
      "\"true_peak_dbtp\": null, \"max_momentary_lufs\": null, \"max_short_term_lufs\": null, "
      "\"plr_db\": null, \"decode_errors\": 0, \"damaged_seconds\": N}\n"
      "]\n";
  EXPECT_EQ(shape, expected);
  std::smatch values;
  ASSERT_TRUE(std::regex_search(
      r.out, values,
      std::regex(R"("integrated_lufs": (-?[0-9.]+).*"sample_peak_dbfs": (-?[0-9.]+))")));
  EXPECT_NEAR(std::stod(values[1]), -23.0, 0.02);
  EXPECT_EQ(values[2], "-23.00");
  EXPECT_NE(r.out.find("\"loudness_range_lu\": 0.00, \"sample_peak_dbfs\": null"),
            std::string::npos);
}

TEST_F(AnalyseCli, FileNamesAreEscapedInJson) {
  const std::string odd = sine("say \"hi\"\\\x01\xff.wav", -23);
  const CliRun r = run({"--json", odd});
  EXPECT_EQ(r.status, 0);
  const std::string dir = dir_.path().string();
  EXPECT_NE(r.out.find("\"file\": \"" + dir + "/say \\\"hi\\\"\\\\\\u0001\\ufffd.wav\""),
            std::string::npos)
      << r.out;
}

TEST_F(AnalyseCli, TextModeReportsAFailureOnStderrAndGoesOn) {
  const std::string good = sine("good.wav", -23);
  const std::string notAudio = (dir_ / "notes.txt").string();
  std::ofstream(notAudio) << "not audio at all";
  const CliRun r = run({notAudio, good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind(good + "\n", 0), 0u) << "the good file still measured: " << r.out;
  EXPECT_NE(r.err.find(notAudio + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(code "), std::string::npos) << r.err;
}

TEST_F(AnalyseCli, UsageAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* inOut;
    const char* inErr;
  };
  const std::string tone = sine("tone.wav", -23);
  const Case cases[] = {
      {{}, 2, "", "no file given"},
      {{"--loud"}, 2, "", "unknown option '--loud'"},
      {{"--loud=3", "x.wav"}, 2, "", "unknown option '--loud'"},
      {{"-x", "x.wav"}, 2, "", "unknown option '-x'"},
      {{"--js", "x.wav"}, 2, "", "option '--js' is ambiguous"},
      {{"--json=yes", "x.wav"}, 2, "", "--json takes no value"},
      {{"--help"}, 0, "Usage: vellacor-analyse [OPTION]... FILE|FOLDER...", ""},
      {{"-h"}, 0, "Usage: vellacor-analyse [OPTION]... FILE|FOLDER...", ""},
      {{"--version"}, 0, "vellacor-analyse ", ""},
      {{"--json"}, 2, "", "no file given"},
      {{"-j", "0", "x.wav"}, 2, "", "-j takes a whole number from 1 to 256, not '0'"},
      {{"-jx", "x.wav"}, 2, "", "-j takes a whole number from 1 to 256, not 'x'"},
      {{"--jobs=257", "x.wav"}, 2, "", "not '257'"},
      {{"--jobs", "2x", "x.wav"}, 2, "", "not '2x'"},
      {{"x.wav", "-j"}, 2, "", "-j needs a number"},
      {{"--json", "--csv", "x.wav"}, 2, "", "choose one of --json, --jsonl and --csv"},
      {{"x.wav", "--files-from"}, 2, "", "--files-from needs a file"},
      {{"--skip-done=", "x.wav"}, 2, "", "--skip-done needs a file"},
      {{"--csv", "--timeline", "x.wav"}, 2, "", "--timeline needs a row per step"},
      // Options after the files, joined short options, a long one shortened.
      {{tone, "--jsonl", "-0j2"}, 0, "{\"file\": ", ""},
      {{"--json", "--tim", "--dual", tone}, 0, "[\n  {\"file\": ", ""},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    if (c.status == 2) {
      // The error and a hint, not the help that would push the error off the screen.
      EXPECT_EQ(r.err, "vellacor-analyse: " + r.err.substr(18, r.err.find('\n') - 18) +
                           "\nTry 'vellacor-analyse --help' for more information.\n");
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
  }
}

// What the text output shows where JSON has null: the silence mark of the other lines,
// never "nan" or "inf" (a ratio of two silences, a peak over a loudness too quiet to gate).
TEST_F(AnalyseCli, TextShowsSilenceWhereJsonHasNull) {
  struct Case {
    std::string file;
    const char* plr;  // the line's value; empty: any number
  };
  const Case cases[] = {
      {silence("quiet.wav"), "-inf dB"},
      {sine("below-the-gate.wav", -80), "-inf dB"},
      {sine("tone.wav", -23), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CliRun r = run({c.file});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string value = c.plr;
    const std::string line =
        "  PLR" + std::string(17, ' ') + std::string(10 - value.size(), ' ') + value + "\n";
    if (!value.empty()) {
      EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" inf"), std::string::npos) << r.out;
  }
}

TEST_F(AnalyseCli, DoubleDashTakesWhatFollowsAsFiles) {
  const std::string dashed = sine("-dashed.wav", -23);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const CliRun r = run({"--", "-dashed.wav"});
  std::filesystem::current_path(before);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("-dashed.wav\n", 0), 0u) << r.out;
}

}  // namespace
