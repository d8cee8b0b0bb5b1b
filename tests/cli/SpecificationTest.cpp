// --spec, --list-specs and --spec-file: generated files at chosen levels judged against the
// bundled specifications and the user's own, in every output format, and the exit status.
// A 1 kHz stereo sine with its peak at P dBFS measures P LUFS integrated (BS.1770: -3.01 dB
// for the sine's mean square, +3.01 dB for the second channel) and P dBTP true peak.
#include <gtest/gtest.h>

#include <fstream>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "VerdictReport.h"

namespace {

namespace fs = std::filesystem;

fs::path writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const nlohmann::json& verdictOf(const nlohmann::json& object, const std::string& spec) {
  for (const auto& verdict : object.at("verdicts")) {
    if (verdict.at("spec") == spec) return verdict;
  }
  throw std::runtime_error("no verdict for " + spec + " in " + object.dump());
}

const nlohmann::json& checkOf(const nlohmann::json& verdict, const std::string& quantity) {
  for (const auto& check : verdict.at("checks")) {
    if (check.at("quantity") == quantity) return check;
  }
  throw std::runtime_error("no check of " + quantity + " in " + verdict.dump());
}

TEST(Specification, ListNeedsNoFileAndNamesTheBundledEntries) {
  fixtures::TempDir dir;
  const cli::CliRun r = cli::runCli({"--list-specs"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* id :
       {"ebu-r128 ", "ebu-r128-s1 ", "atsc-a85 ", "netflix-program ", "spotify ", "youtube "}) {
    EXPECT_NE(("\n" + r.out).find(std::string("\n") + id), std::string::npos) << id << "\n"
                                                                              << r.out;
  }
  EXPECT_NE(r.out.find("[platform]"), std::string::npos);
}

TEST(Specification, PassingFailingAndUnmeasurableFilesInJsonLines) {
  fixtures::TempDir dir;
  const auto onTarget = cli::writeSine(dir / "on-target.wav", -23.0, 10.0);
  const auto loud = cli::writeSine(dir / "loud.wav", -10.0, 10.0);
  const auto blip = cli::writeSine(dir / "blip.wav", -23.0, 0.2);  // no 400 ms block
  const cli::CliRun r = cli::runCli({"--jsonl", "--spec", "ebu-r128", "--spec=spotify",
                                     onTarget.string(), loud.string(), blip.string()},
                                    dir.path());
  EXPECT_EQ(r.status, 3) << r.err;
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), 3u) << r.out;

  const auto& pass = verdictOf(objects[0], "ebu-r128");
  EXPECT_EQ(pass.at("pass"), true) << pass.dump();
  const auto& integrated = checkOf(pass, "integrated_lufs");
  EXPECT_NEAR(integrated.at("measured").get<double>(), -23.0, 0.05);
  EXPECT_EQ(integrated.at("min").get<double>(), -24.0);
  EXPECT_EQ(integrated.at("max").get<double>(), -22.0);
  EXPECT_EQ(checkOf(pass, "true_peak_dbtp").at("max").get<double>(), -1.0);
  EXPECT_FALSE(pass.contains("gain_db")) << "a delivery specification has no playback gain";
  // Spotify lifts -23 to -14: 9 dB, with a true peak of -23 far under its -1 dBTP ceiling.
  const auto& spotify = verdictOf(objects[0], "spotify");
  EXPECT_TRUE(spotify.at("pass").is_null());
  EXPECT_NEAR(spotify.at("gain_db").get<double>(), 9.0, 0.05);
  EXPECT_NEAR(spotify.at("playback_lufs").get<double>(), -14.0, 0.001);

  const auto& fail = verdictOf(objects[1], "ebu-r128");
  EXPECT_EQ(fail.at("pass"), false);
  EXPECT_EQ(checkOf(fail, "integrated_lufs").at("pass"), false);
  EXPECT_EQ(checkOf(fail, "true_peak_dbtp").at("pass"), true);
  EXPECT_NEAR(verdictOf(objects[1], "spotify").at("gain_db").get<double>(), -4.0, 0.05);

  const auto& unmeasurable = verdictOf(objects[2], "ebu-r128");
  EXPECT_TRUE(unmeasurable.at("pass").is_null()) << unmeasurable.dump();
  const auto& none = checkOf(unmeasurable, "integrated_lufs");
  EXPECT_TRUE(none.at("measured").is_null());
  EXPECT_TRUE(none.at("pass").is_null());
  EXPECT_EQ(none.at("reason"), "no_value");
  EXPECT_TRUE(verdictOf(objects[2], "spotify").at("gain_db").is_null());
}

TEST(Specification, TextLinesSayPassFailAndWhy) {
  fixtures::TempDir dir;
  const auto onTarget = cli::writeSine(dir / "on-target.wav", -23.0, 10.0);
  const auto loud = cli::writeSine(dir / "loud.wav", -10.0, 10.0);
  const cli::CliRun r =
      cli::runCli({"--spec", "ebu-r128", onTarget.string(), loud.string()}, dir.path());
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.out.find("  EBU R 128: PASS\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  EBU R 128: FAIL: integrated loudness -10.0 LUFS > -22.0\n"),
            std::string::npos)
      << r.out;
}

TEST(Specification, EveryFileWithinItsLimitsExitsZero) {
  fixtures::TempDir dir;
  const auto onTarget = cli::writeSine(dir / "on-target.wav", -23.0, 10.0);
  const auto blip = cli::writeSine(dir / "blip.wav", -23.0, 0.2);
  const cli::CliRun r =
      cli::runCli({"--spec", "ebu-r128", onTarget.string(), blip.string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  EBU R 128: NOT MEASURABLE: integrated loudness (no value"),
            std::string::npos)
      << r.out;
}

TEST(Specification, AFileThatCannotBeMeasuredStillExitsOne) {
  fixtures::TempDir dir;
  const auto loud = cli::writeSine(dir / "loud.wav", -10.0, 10.0);
  const cli::CliRun r = cli::runCli(
      {"--spec", "ebu-r128", loud.string(), (dir / "missing.wav").string()}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
}

TEST(Specification, CsvHasTwoColumnsPerSpecification) {
  fixtures::TempDir dir;
  const auto loud = cli::writeSine(dir / "loud.wav", -10.0, 10.0);
  const cli::CliRun r = cli::runCli({"--csv", "--spec", "ebu-r128", "--spec", "spotify",
                                     loud.string(), (dir / "missing.wav").string()},
                                    dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  std::istringstream lines(r.out);
  std::string header, row, failedRow;
  std::getline(lines, header);
  std::getline(lines, row);
  std::getline(lines, failedRow);
  const std::string tail =
      ",error,code,decode_errors,damaged_seconds,ebu-r128_verdict,ebu-r128_failed_checks,"
      "spotify_gain_db,spotify_playback_lufs\r";
  ASSERT_GE(header.size(), tail.size());
  EXPECT_EQ(header.substr(header.size() - tail.size()), tail);
  // Measured, so error and code are empty and nothing is damaged; then the verdict, the failed
  // check, Spotify's cut.
  EXPECT_NE(row.find(",,,0,0.00,fail,integrated_lufs,-"), std::string::npos) << row;
  EXPECT_NE(row.find(",-14.00\r"), std::string::npos) << row;
  // A file not measured keeps the columns, empty.
  EXPECT_EQ(failedRow.substr(failedRow.size() - 5), ",,,,\r") << failedRow;
}

TEST(Specification, AUsersFileAddsAndReplacesEntries) {
  fixtures::TempDir dir;
  const auto hot = cli::writeSine(dir / "hot.wav", -0.5, 5.0);
  const auto mine = writeText(dir / "mine.json", R"({"specifications": [
    {"id": "peaks", "name": "Peaks only", "limits": {"true_peak_dbtp": {"max": -1}}},
    {"id": "ebu-r128", "name": "R 128 as our client reads it",
     "limits": {"integrated_lufs": {"min": -1, "max": 0}}}
  ]})");
  const cli::CliRun r = cli::runCli(
      {"--spec-file", mine.string(), "--spec", "peaks", "--spec", "ebu-r128", hot.string()},
      dir.path());
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.out.find("  Peaks only: FAIL: true peak -0.5 dBTP > -1.0\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  R 128 as our client reads it: PASS\n"), std::string::npos) << r.out;
}

TEST(Specification, AMalformedUsersFileNamesTheLineOrTheFieldAndExitsTwo) {
  fixtures::TempDir dir;
  const auto file = cli::writeSine(dir / "file.wav", -23.0, 1.0);
  const auto broken = writeText(dir / "broken.json", "{\n  \"specifications\": [\n    {,}\n]}\n");
  cli::CliRun r = cli::runCli({"--spec-file", broken.string(), "--spec", "ebu-r128", file.string()},
                              dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(broken.string() + ": line 3, column 6: syntax error"), std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty()) << "nothing is measured: " << r.out;

  const auto wrong = writeText(dir / "wrong.json", R"({"specifications": [
    {"id": "x", "name": "X", "limits": {"true_peak_dbtp": {"max": "-1"}}}]})");
  r = cli::runCli({"--spec-file", wrong.string(), file.string()}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(wrong.string() +
                       ": entry 1 (\"x\"): field \"limits.true_peak_dbtp.max\": expected a number"),
            std::string::npos)
      << r.err;

  r = cli::runCli({"--spec-file", (dir / "absent.json").string(), file.string()}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

TEST(Specification, AnUnknownIdListsTheKnownOnesAndExitsTwo) {
  fixtures::TempDir dir;
  const auto file = cli::writeSine(dir / "file.wav", -23.0, 1.0);
  const cli::CliRun r = cli::runCli({"--spec", "ebu-r129", file.string()}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no specification 'ebu-r129' (known: ebu-r128, "), std::string::npos)
      << r.err;
  EXPECT_EQ(cli::runCli({"--spec"}, dir.path()).status, 2);
}

}  // namespace

namespace {

verdict::Verdict integratedVerdict(double measured, std::optional<bool> pass) {
  verdict::Verdict v;
  v.specName = "R";
  v.pass = pass;
  verdict::Check check;
  check.quantity = verdict::Quantity::Integrated;
  check.measured = measured;
  check.min = -24.0;
  check.max = -22.0;
  check.pass = pass;
  v.checks.push_back(check);
  return v;
}

TEST(Specification, AFailureShowsMoreDecimalsWhenOneWouldLookLikeTheBound) {
  EXPECT_EQ(analyse::verdictLines({integratedVerdict(-21.96, false)}, "."),
            "  R: FAIL: integrated loudness -21.96 LUFS > -22.0\n");
  EXPECT_EQ(analyse::verdictLines({integratedVerdict(-24.04, false)}, ","),
            "  R: FAIL: integrated loudness -24,04 LUFS < -24,0\n");
  EXPECT_EQ(analyse::verdictLines({integratedVerdict(-20.0, false)}, ","),
            "  R: FAIL: integrated loudness -20,0 LUFS > -22,0\n");
}

}  // namespace
