// The batch as one pool of workers: files and the later parts of long files share -j
// workers, and the output does not depend on how many there are. An interrupted run leaves
// each file it started either written whole or not at all, and --skip-done measures the rest
// to the values of a run never interrupted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Deadlines.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

// Music of seconds at 48 kHz stereo, written as WAV and encoded to target with options
// (empty: the WAV itself).
fs::path writeMusic(const fs::path& target, double seconds, const std::string& options) {
  const fs::path wav = options.empty() ? target : fs::path(target).replace_extension(".src.wav");
  fixtures::writeWav(
      wav, {kRate, 2, static_cast<std::int64_t>(seconds * kRate), fixtures::music(kRate)});
  if (!options.empty()) {
    fixtures::encode(wav, target, options);
    fs::remove(wav);
  }
  return target;
}

// Lines of text output split into one string per file, keyed by "file".
std::map<std::string, std::string> linesByFile(const std::string& jsonLines) {
  std::map<std::string, std::string> lines;
  std::istringstream in(jsonLines);
  for (std::string line; std::getline(in, line);) {
    lines[nlohmann::json::parse(line).at("file").get<std::string>()] = line;
  }
  return lines;
}

// Long files measured in parts among short ones, in four formats, with a file damaged
// inside a long one, a file that is no audio under an audio name, a missing file and a
// folder without audio: one, two and seven workers write the same bytes.
TEST(PoolBatch, OneTwoAndSevenJobsWriteTheSameBytes) {
  fixtures::TempDir dir;
  const fs::path folder = dir / "in";
  fs::create_directories(folder / "nested");
  // 30 s or more is read in parts (two of 15 s at least).
  writeMusic(folder / "01-long.flac", 46.0, "-c:a flac");
  writeMusic(folder / "02-short.wav", 1.0, "");
  writeMusic(folder / "03-long.mp3", 32.0, "-c:a libmp3lame -b:a 128k");
  writeMusic(folder / "04-short.ogg", 2.0, "-c:a libvorbis -ac 1");
  writeMusic(folder / "05-damaged.flac", 31.0, "-c:a flac");
  fixtures::zeroFlacFrameSync(folder / "05-damaged.flac", 0.6);
  std::ofstream(folder / "06-not-audio.wav") << "RIFF, but no more of a WAV than this line\n";
  writeMusic(folder / "nested" / "07-long.wav", 31.0, "");
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  const std::string missing = (dir / "missing.flac").string();

  for (const char* format : {"--jsonl", "--text"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> common;
    if (std::string(format) != "--text") common.push_back(format);
    common.insert(common.end(), {folder.string(), missing, empty.string()});
    std::vector<cli::CliRun> runs;
    for (const char* jobs : {"1", "2", "7"}) {
      std::vector<std::string> args{"-j", jobs};
      args.insert(args.end(), common.begin(), common.end());
      runs.push_back(cli::runCli(args, dir.path()));
    }
    EXPECT_EQ(runs[0].status, 1) << runs[0].err;  // the failures
    EXPECT_NE(runs[0].out.find("07-long.wav"), std::string::npos) << runs[0].out;
    const std::string both = runs[0].out + runs[0].err;  // failures go to either, by format
    for (const char* failure : {"missing.flac", "06-not-audio.wav", "no audio files in"}) {
      EXPECT_NE(both.find(failure), std::string::npos) << failure << " in " << both;
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].status, runs[0].status);
      EXPECT_EQ(runs[i].out, runs[0].out) << "-j " << (i == 1 ? 2 : 7);
      EXPECT_EQ(runs[i].err, runs[0].err) << "-j " << (i == 1 ? 2 : 7);
    }
  }
}

// Ctrl-C while three workers measure long files in parts: every line written is a whole
// result (no file stopped part of the way is written, not even as a failure), and
// --skip-done measures the rest, each file once, to the values of a run never stopped.
TEST(PoolBatch, CtrlCLeavesEachFileWholeOrUnwrittenAndSkipDoneMeasuresTheRest) {
  fixtures::TempDir dir;
  const fs::path folder = dir / "archive";
  fs::create_directories(folder);
  constexpr int kFiles = 8;
  const fs::path first = writeMusic(folder / "00.flac", 31.0, "-c:a flac");
  for (int i = 1; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.flac", i);
    fs::copy_file(first, folder / name);
  }
  const cli::CliRun whole = cli::runCli({"--jsonl", "-j", "1", folder.string()}, dir.path());
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto expected = linesByFile(whole.out);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kFiles));

  const fs::path out = dir / "out.jsonl";
  int status = 0;
  {
    cli::CliProcess process({"--jsonl", "-j", "3", folder.string()}, out, dir / "err.txt");
    const auto deadline =
        std::chrono::steady_clock::now() + fixtures::scaledDeadline(std::chrono::seconds(60));
    while (cli::readFile(out).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(process.pid(), SIGINT);
    status = process.wait();
  }
  const std::string stopped = cli::readFile(out);
  ASSERT_FALSE(stopped.empty());
  ASSERT_EQ(stopped.back(), '\n') << "a line cut short";
  const auto done = linesByFile(stopped);  // every line parses
  if (status == 130) {
    EXPECT_LT(done.size(), static_cast<std::size_t>(kFiles));
  } else {
    EXPECT_EQ(status, 0);  // a fast machine finished before the signal came
  }
  for (const auto& [file, line] : done) {
    ASSERT_TRUE(expected.count(file)) << file;
    EXPECT_EQ(line, expected.at(file)) << "stopped part of the way, yet written";
  }

  const cli::CliRun rest =
      cli::runCli({"--jsonl", "-j", "3", "--skip-done", out.string(), folder.string()}, dir.path());
  EXPECT_EQ(rest.status, 0) << rest.err;
  const auto measuredNow = linesByFile(rest.out);
  for (const auto& [file, line] : measuredNow) {
    EXPECT_EQ(done.count(file), 0u) << file << " measured twice";
    EXPECT_EQ(line, expected.at(file));
  }
  EXPECT_EQ(done.size() + measuredNow.size(), static_cast<std::size_t>(kFiles));
}

}  // namespace
