// An interrupted run keeps what it finished, and --skip-done finishes the rest without
// measuring anything twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Deadlines.h"

namespace {

namespace fs = std::filesystem;

class Resume : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "archive";
    fs::create_directory(folder_);
    // Enough work, one file at a time, that Ctrl-C after the first result lands mid-run.
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%02d.wav", i);
      cli::writeSine(folder_ / name, -20 - i % 7, 20.0, 1);
    }
  }

  // Starts a run, sends SIGINT once the output holds a first result (a newline past the
  // JSON array's opening "[\n"), waits for the end. Returns the exit status.
  int runAndInterrupt(std::vector<std::string> args, const fs::path& out, bool append = false) {
    cli::CliProcess process(args, out, dir_ / "err1.txt", "/dev/null", append);
    const auto deadline =
        std::chrono::steady_clock::now() + fixtures::scaledDeadline(std::chrono::seconds(60));
    const std::size_t before = append ? cli::readFile(out).size() : 0;
    while (cli::readFile(out).find('\n', before + 2) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(process.pid(), SIGINT);
    return process.wait();
  }

  static constexpr int kFiles = 24;
  fixtures::TempDir dir_;
  fs::path folder_;
};

TEST_F(Resume, SkipDoneAfterCtrlCFinishesTheRestAndMeasuresNothingTwice) {
  const auto first = dir_ / "first.jsonl";
  ASSERT_EQ(runAndInterrupt({"--jsonl", "-j", "1", folder_.string()}, first), 130);
  const auto done = cli::filesOf(cli::parseJsonLines(cli::readFile(first)));  // every line whole
  // How far it came, and how to go on.
  EXPECT_NE(cli::readFile(dir_ / "err1.txt")
                .find("vellacor-analyse: stopped with " + std::to_string(done.size()) + " of " +
                      std::to_string(kFiles) + " files done.\nTo measure the rest"),
            std::string::npos)
      << cli::readFile(dir_ / "err1.txt");
  ASSERT_GE(done.size(), 1u);
  ASSERT_LT(done.size(), static_cast<std::size_t>(kFiles)) << "the run was not cut short";

  const cli::CliRun rest =
      cli::runCli({"--jsonl", "--skip-done", first.string(), folder_.string()}, dir_.path());
  EXPECT_EQ(rest.status, 0) << rest.err;
  const auto measuredNow = cli::filesOf(cli::parseJsonLines(rest.out));

  std::vector<std::string> all = done;
  all.insert(all.end(), measuredNow.begin(), measuredNow.end());
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size())
      << "a file measured twice";
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "each run in input order";

  // Once everything is done, a further run measures nothing.
  std::ofstream(first, std::ios::app) << rest.out;
  const cli::CliRun again =
      cli::runCli({"--jsonl", "--skip-done", first.string(), folder_.string()}, dir_.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

TEST_F(Resume, AnInterruptedJsonArrayIsStillWellFormed) {
  const auto out = dir_ / "out.json";
  ASSERT_EQ(runAndInterrupt({"--json", "-j", "2", folder_.string()}, out), 130);
  const auto array = nlohmann::json::parse(cli::readFile(out));
  ASSERT_TRUE(array.is_array());
  EXPECT_GE(array.size(), 1u);
  EXPECT_LT(array.size(), static_cast<std::size_t>(kFiles));
}

TEST_F(Resume, SkipDonePassesOverBrokenLinesAndRetriesFailures) {
  const std::string a = (folder_ / "00.wav").string();
  const std::string b = (folder_ / "01.wav").string();
  const std::string c = (folder_ / "02.wav").string();
  const auto earlier = dir_ / "earlier.jsonl";
  // a measured; b failed once (its disk was away, say); c's line was cut short by a crash.
  std::ofstream(earlier) << "{\"file\": \"" << a << "\", \"integrated_lufs\": -23.00}\n"
                         << "{\"file\": \"" << b << "\", \"error\": \"x\", \"code\": 1}\n"
                         << "{\"file\": \"" << c << "\", \"integ";
  const cli::CliRun r =
      cli::runCli({"--jsonl", "--skip-done", earlier.string(), a, b, c}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli::filesOf(cli::parseJsonLines(r.out)), (std::vector<std::string>{b, c}));
  EXPECT_NE(r.err.find("1 line(s) without a result passed over"), std::string::npos) << r.err;

  const cli::CliRun missingDone =
      cli::runCli({"--jsonl", "--skip-done", (dir_ / "not-yet.jsonl").string(), a}, dir_.path());
  EXPECT_EQ(missingDone.status, 0) << "no earlier output yet: nothing is done";
  EXPECT_EQ(cli::filesOf(cli::parseJsonLines(missingDone.out)), (std::vector<std::string>{a}));
}

// The README's recipe, `--skip-done out.jsonl ... >> out.jsonl`, after a run that died in the
// middle of a line: the new results start on a line of their own, so every result is
// readable; the cut line stays, alone, and is passed over.
TEST_F(Resume, AppendingAfterACutLineKeepsEveryResultReadable) {
  const std::string a = (folder_ / "00.wav").string();
  const std::string b = (folder_ / "01.wav").string();
  const std::string done = "{\"file\": \"" + a + "\", \"integrated_lufs\": -20.00}\n";
  struct Case {
    const char* name;
    std::string before;  // what out.jsonl holds
    bool appended;       // >> (else >, which starts the file anew)
    std::size_t unreadable;
  };
  const Case cases[] = {
      {"cut mid-line", done + "{\"file\": \"" + b + "\", \"integ", true, 1},
      {"cut right after a line", done, true, 0},
      {"empty", "", true, 0},
      {"cut, then written anew", done + "{\"fi", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir_ / "out.jsonl";
    std::ofstream(out, std::ios::binary) << c.before;
    std::vector<std::string> args = {"--jsonl", "--skip-done", out.string(), a, b};
    if (!c.appended) args = {"--jsonl", a, b};
    cli::CliProcess process(args, out, dir_ / "err.txt", "/dev/null", c.appended);
    EXPECT_EQ(process.wait(), 0) << cli::readFile(dir_ / "err.txt");
    std::set<std::string> results;
    std::size_t unreadable = 0;
    std::istringstream lines(cli::readFile(out));
    for (std::string line; std::getline(lines, line);) {
      const auto object = nlohmann::json::parse(line, nullptr, false);
      if (object.is_discarded()) {
        ++unreadable;
      } else {
        results.insert(object.at("file").get<std::string>());
      }
    }
    EXPECT_EQ(results, (std::set<std::string>{a, b})) << cli::readFile(out);
    EXPECT_EQ(unreadable, c.unreadable) << cli::readFile(out);
  }
}

// A file given to --skip-done that is no list of results cannot fill the memory: a binary
// file or a device ends the run at once with the file and the line.
TEST_F(Resume, SkipDoneRefusesABinaryFile) {
  const std::string a = (folder_ / "00.wav").string();
  std::ofstream(dir_ / "binary.jsonl", std::ios::binary) << "{\"file\": \"x\"}\n"
                                                         << std::string(
                                                                "\x7f"
                                                                "ELF\0\0\0",
                                                                7);
  struct Case {
    std::string done;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/zero", "vellacor-analyse: cannot read '/dev/zero': line 1 holds a NUL byte"},
      {(dir_ / "binary.jsonl").string(), "vellacor-analyse: cannot read '" +
                                             (dir_ / "binary.jsonl").string() +
                                             "': line 2 holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    const cli::CliRun r = cli::runCli({"--jsonl", "--skip-done", c.done, a}, dir_.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

}  // namespace
