// --dual-mono: a mono file's loudness as played on two loudspeakers, checked against
// libebur128's dual-mono channel; stereo files and the range and peaks do not change.
#include <ebur128.h>
#include <gtest/gtest.h>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;

nlohmann::json measureOne(const std::vector<std::string>& args, const fs::path& dir) {
  const cli::CliRun r = cli::runCli(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto objects = cli::parseJsonLines(r.out);
  return objects.size() == 1 ? objects[0] : nlohmann::json{};
}

// The oracle: libebur128 over the same samples, the one channel weighted as dual mono.
struct OracleLevels {
  double integrated, shortTerm, momentary;
};
OracleLevels dualMonoOracle(const fixtures::Signal& signal) {
  ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(signal.sampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M);
  ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
  // As the WAV holds them: 16-bit integers.
  std::vector<double> samples = fixtures::render(signal);
  for (double& s : samples) s = std::round(std::clamp(s * 32767.0, -32768.0, 32767.0)) / 32768.0;
  ebur128_add_frames_double(state, samples.data(), samples.size());
  OracleLevels levels{};
  ebur128_loudness_global(state, &levels.integrated);
  ebur128_loudness_shortterm(state, &levels.shortTerm);
  ebur128_loudness_momentary(state, &levels.momentary);
  ebur128_destroy(&state);
  return levels;
}

TEST(DualMono, AMonoFileReads3dB01HigherAsLibebur128SaysAndStereoIsUnchanged) {
  fixtures::TempDir dir;
  // Mono, in three steps of level (-30, -20, -26 dBFS peaks, 4 s each), so gating matters.
  const fixtures::Signal mono{48000, 1, 12 * 48000, [](std::int64_t frame, int) {
                                const double dbfs[] = {-30.0, -20.0, -26.0};
                                const double amplitude =
                                    std::pow(10.0, dbfs[frame / (4 * 48000)] / 20.0);
                                return amplitude * std::sin(2.0 * M_PI * 997.0 * frame / 48000.0);
                              }};
  const auto monoPath = dir / "mono.wav";
  fixtures::writeWav(monoPath, mono);
  const auto stereoPath = cli::writeSine(dir / "stereo.wav", -20, 3.0, 2);

  const auto plain = measureOne({"--jsonl", monoPath.string()}, dir.path());
  const auto dual = measureOne({"--jsonl", "--dual-mono", monoPath.string()}, dir.path());
  for (const char* key : {"integrated_lufs", "short_term_lufs", "momentary_lufs"}) {
    SCOPED_TRACE(key);
    EXPECT_NEAR(dual.at(key).get<double>() - plain.at(key).get<double>(), 3.01, 0.011);
  }
  for (const char* key : {"loudness_range_lu", "sample_peak_dbfs", "true_peak_dbtp"}) {
    EXPECT_EQ(dual.at(key), plain.at(key)) << key;
  }
  const OracleLevels oracle = dualMonoOracle(mono);
  EXPECT_NEAR(dual.at("integrated_lufs").get<double>(), oracle.integrated, 0.02);
  EXPECT_NEAR(dual.at("short_term_lufs").get<double>(), oracle.shortTerm, 0.02);
  EXPECT_NEAR(dual.at("momentary_lufs").get<double>(), oracle.momentary, 0.02);

  const auto stereoPlain = measureOne({"--jsonl", stereoPath.string()}, dir.path());
  const auto stereoDual = measureOne({"--jsonl", "--dual-mono", stereoPath.string()}, dir.path());
  EXPECT_EQ(stereoPlain, stereoDual);
  // A 1 kHz sine at -20 dBFS peak: -23.01 dB mean square a channel, +0.69 dB of K filter
  // at 1 kHz, -0.691 of BS.1770's constant; +3.01 for the second channel: -20.00 LUFS. The
  // same tone in one channel is -23.01 LUFS, and -20.00 played on two loudspeakers.
  EXPECT_NEAR(stereoPlain.at("integrated_lufs").get<double>(), -20.0, 0.02);
  const auto monoTone = cli::writeSine(dir / "mono-tone.wav", -20, 3.0, 1);
  EXPECT_NEAR(
      measureOne({"--jsonl", monoTone.string()}, dir.path()).at("integrated_lufs").get<double>(),
      -23.01, 0.02);
  EXPECT_NEAR(measureOne({"--jsonl", "--dual-mono", monoTone.string()}, dir.path())
                  .at("integrated_lufs")
                  .get<double>(),
              -20.0, 0.02);
}

}  // namespace
