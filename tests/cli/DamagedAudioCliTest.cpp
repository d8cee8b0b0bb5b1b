// A FLAC file with one damaged frame is measured whole and reported as damaged in every
// output: decode_errors and damaged_seconds in JSON and CSV, a warning on standard error, exit
// status 0; with --strict it counts as failed (1). Its integrated loudness is libebur128's of
// the undamaged audio.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr std::int64_t kFrames = 20 * std::int64_t{kRate};

class DamagedAudioCli : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path source = dir_ / "source.wav";
    fixtures::writeWav(source, {kRate, 2, kFrames, fixtures::music(kRate)});
    whole_ = dir_ / "whole.flac";
    fixtures::encode(source, whole_, "-c:a flac");
    // The sync bytes of the frame at about 14 s, zeroed.
    damaged_ = (dir_ / "damaged.flac").string();
    fs::copy_file(whole_, damaged_);
    fixtures::zeroFlacFrameSync(damaged_, 0.7);
  }

  // libebur128's integrated loudness of the undamaged signal.
  static double referenceLoudness() {
    ebur128_state* state = ebur128_init(2, kRate, EBUR128_MODE_I);
    const std::vector<double> samples =
        fixtures::render({kRate, 2, kFrames, fixtures::music(kRate)});
    std::vector<double> rounded(samples.size());
    // As the 16-bit file holds them.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      rounded[i] = std::round(std::clamp(samples[i], -1.0, 1.0) * 32768.0) / 32768.0;
    }
    ebur128_add_frames_double(state, rounded.data(), static_cast<std::size_t>(kFrames));
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
  }

  fixtures::TempDir dir_;
  fs::path whole_;
  std::string damaged_;
};

TEST_F(DamagedAudioCli, JsonReportsTheDamageAndTheWholeFilesLoudness) {
  const cli::CliRun r = cli::runCli({"--jsonl", damaged_, whole_.string()}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), 2u) << r.out;
  EXPECT_EQ(objects[0].at("decode_errors"), 1);
  const double seconds = objects[0].at("damaged_seconds").get<double>();
  EXPECT_GT(seconds, 0.0);
  EXPECT_LT(seconds, 0.5);
  EXPECT_EQ(objects[1].at("decode_errors"), 0);
  EXPECT_EQ(objects[1].at("damaged_seconds"), 0.0);
  const double reference = referenceLoudness();
  EXPECT_NEAR(objects[0].at("integrated_lufs").get<double>(), reference, 0.1);
  EXPECT_NEAR(objects[1].at("integrated_lufs").get<double>(), reference, 0.02);
  EXPECT_NE(r.err.find("vellacor-analyse: " + damaged_ + ": warning: damaged audio: 1 frame ("),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(whole_.string()), std::string::npos) << "no word on the whole file";
}

TEST_F(DamagedAudioCli, TextWarnsOnStderrAndCsvEndsWithTheCounts) {
  const cli::CliRun text = cli::runCli({damaged_}, dir_.path());
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("  Integrated"), std::string::npos);
  EXPECT_EQ(text.out.find("skipped"), std::string::npos) << "the block stays as it was";
  EXPECT_NE(text.err.find("warning: damaged audio: 1 frame ("), std::string::npos) << text.err;

  const cli::CliRun csv = cli::runCli({"--csv", damaged_}, dir_.path());
  EXPECT_EQ(csv.status, 0);
  const std::string row = csv.out.substr(csv.out.find("\r\n") + 2);
  EXPECT_NE(row.find(",,,1,0."), std::string::npos) << row;
}

TEST_F(DamagedAudioCli, StrictCountsTheDamagedFileAsFailed) {
  const cli::CliRun damaged = cli::runCli({"--strict", "--jsonl", damaged_}, dir_.path());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(cli::parseJsonLines(damaged.out).at(0).at("decode_errors"), 1) << "still written";
  EXPECT_NE(damaged.err.find("warning: damaged audio"), std::string::npos);

  const cli::CliRun whole = cli::runCli({"--strict", whole_.string()}, dir_.path());
  EXPECT_EQ(whole.status, 0) << whole.err;
}

}  // namespace
