// Loudness over time on the command line: the maxima, the peak-to-loudness ratio and the
// history of every 100 ms step, for a staircase whose levels are known by definition (a
// stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS, EBU Tech 3341's first case).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;

// 10 s at -23 dBFS, then 10 s at -13 dBFS: 200 steps of 4800 frames.
fs::path staircase(const fs::path& dir) {
  const fs::path path = dir / "staircase.wav";
  fixtures::writeWav(path,
                     {48000, 2, 20 * 48000,
                      [](std::int64_t frame, int) {
                        const double dbfs = frame < 10 * 48000 ? -23.0 : -13.0;
                        return std::pow(10.0, dbfs / 20.0) *
                               std::sin(2 * M_PI * 1000.0 * frame / 48000.0);
                      }},
                     fixtures::WavEncoding::Float32);
  return path;
}

double at(const nlohmann::json& list, std::size_t index) { return list.at(index).get<double>(); }

TEST(Timeline, TheStaircasesStepsMaximaAndPeakToLoudnessRatio) {
  fixtures::TempDir dir;
  const cli::CliRun r =
      cli::runCli({"--jsonl", "--timeline", staircase(dir.path()).string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), 1u);
  const nlohmann::json& result = objects[0];

  EXPECT_NEAR(result.at("max_momentary_lufs").get<double>(), -13.0, 0.02);
  EXPECT_NEAR(result.at("max_short_term_lufs").get<double>(), -13.0, 0.02);
  // Both halves pass the gates: 10*log10((10^-2.3 + 10^-1.3) / 2) = -15.60 LUFS, and the
  // true peak is the upper tone's crest, -13.0 dBTP.
  EXPECT_NEAR(result.at("integrated_lufs").get<double>(), -15.60, 0.05);
  EXPECT_NEAR(result.at("plr_db").get<double>(), 2.60, 0.05);

  const nlohmann::json& timeline = result.at("timeline");
  EXPECT_EQ(timeline.at("step_s").get<double>(), 0.1);
  const nlohmann::json& momentary = timeline.at("momentary_lufs");
  const nlohmann::json& shortTerm = timeline.at("short_term_lufs");
  ASSERT_EQ(momentary.size(), 200u);
  ASSERT_EQ(shortTerm.size(), 200u);
  // The first step's window holds 100 ms of tone and 300 ms of silence before the start:
  // -23 + 10*log10(1/4) = -29.02.
  EXPECT_NEAR(at(momentary, 0), -29.02, 0.02);
  EXPECT_NEAR(at(momentary, 49), -23.0, 0.02);   // the window ending at 5.0 s
  EXPECT_NEAR(at(momentary, 149), -13.0, 0.02);  // ending at 15.0 s
  EXPECT_NEAR(at(shortTerm, 89), -23.0, 0.02);   // 6 to 9 s
  EXPECT_NEAR(at(shortTerm, 199), -13.0, 0.02);  // 17 to 20 s
  // Half of the short-term window at each level: 10*log10((10^-2.3 + 10^-1.3) / 2).
  EXPECT_NEAR(at(shortTerm, 114), -15.60, 0.02);  // 8.5 to 11.5 s
  // Each step's own true peak: the crest of the tone it holds, -23 then -13 dBTP (a 1 kHz
  // tone at 48 kHz is sampled within 0.02 dB of its crest), the step of the change the
  // upper one.
  const nlohmann::json& truePeak = timeline.at("true_peak_dbtp");
  ASSERT_EQ(truePeak.size(), 200u);
  EXPECT_NEAR(at(truePeak, 0), -23.0, 0.02);
  EXPECT_NEAR(at(truePeak, 98), -23.0, 0.02);   // 9.8 to 9.9 s
  EXPECT_NEAR(at(truePeak, 100), -13.0, 0.02);  // 10.0 to 10.1 s
  EXPECT_NEAR(at(truePeak, 199), -13.0, 0.02);
}

TEST(Timeline, TextOutputAddsTheHistoryAsCsvAndCsvOutputRefusesIt) {
  fixtures::TempDir dir;
  const std::string file = staircase(dir.path()).string();
  const cli::CliRun text = cli::runCli({"--timeline", file}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  Max momentary"), std::string::npos);
  EXPECT_NE(text.out.find("  Max short"), std::string::npos);
  EXPECT_NE(text.out.find("  PLR"), std::string::npos);
  EXPECT_NE(text.out.find("\ntime_s,momentary_lufs,short_term_lufs\n0.100,-29.02,"),
            std::string::npos)
      << text.out.substr(0, 600);
  const std::size_t lastRow = text.out.find("\n20.000,");
  ASSERT_NE(lastRow, std::string::npos);
  double momentary = 0.0;
  double shortTerm = 0.0;
  ASSERT_EQ(std::sscanf(text.out.c_str() + lastRow, "\n20.000,%lf,%lf", &momentary, &shortTerm), 2);
  EXPECT_NEAR(momentary, -13.0, 0.02);
  EXPECT_NEAR(shortTerm, -13.0, 0.02);

  const cli::CliRun csv = cli::runCli({"--csv", "--timeline", file}, dir.path());
  EXPECT_EQ(csv.status, 2);
}

// Steps whose window holds only digital silence read as silence in both outputs: the meter's
// filters ring on for a while after a tone stops, at levels far below any sound (-250 LUFS
// and less), which are not shown as levels.
TEST(Timeline, StepsInDigitalSilenceReadAsSilence) {
  fixtures::TempDir dir;
  const fs::path path = dir / "tone-then-silence.wav";
  // 2 s of a -23 dBFS tone, then 4 s of zeros.
  fixtures::writeWav(path, {48000, 2, 6 * 48000, [](std::int64_t frame, int) {
                              if (frame >= 2 * 48000) return 0.0;
                              return std::pow(10.0, -23.0 / 20.0) *
                                     std::sin(2 * M_PI * 1000.0 * frame / 48000.0);
                            }});
  const cli::CliRun json = cli::runCli({"--jsonl", "--timeline", path.string()}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json timeline = cli::parseJsonLines(json.out).at(0).at("timeline");
  const nlohmann::json& momentary = timeline.at("momentary_lufs");
  const nlohmann::json& shortTerm = timeline.at("short_term_lufs");
  ASSERT_EQ(momentary.size(), 60u);
  // Every window from the one ending at 2.5 s (momentary) or 5.1 s (short-term) on lies in
  // the zeros; the windows still reaching into the tone keep their levels.
  EXPECT_TRUE(momentary.at(22).is_number());  // 1.9 to 2.3 s
  for (std::size_t i = 24; i < 60; ++i) EXPECT_TRUE(momentary.at(i).is_null()) << i;
  EXPECT_TRUE(shortTerm.at(48).is_number());  // 1.9 to 4.9 s
  for (std::size_t i = 50; i < 60; ++i) EXPECT_TRUE(shortTerm.at(i).is_null()) << i;
  // The true peak of a step of zeros is none at all; the interpolation of the tone's last
  // samples reaches six samples past its end, into the step after it.
  const nlohmann::json& truePeak = timeline.at("true_peak_dbtp");
  ASSERT_EQ(truePeak.size(), 60u);
  EXPECT_TRUE(truePeak.at(19).is_number());  // 1.9 to 2.0 s
  for (std::size_t i = 21; i < 60; ++i) EXPECT_TRUE(truePeak.at(i).is_null()) << i;

  const cli::CliRun text = cli::runCli({"--timeline", path.string()}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("\n2.500,,"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n5.100,,\n"), std::string::npos) << text.out;
  EXPECT_FALSE(std::regex_search(text.out, std::regex(",-[1-9][0-9]{2}\\.")))
      << "no level of -100 LUFS or less";
}

}  // namespace
