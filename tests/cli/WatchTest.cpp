// vellacor-analyse --watch, run as a user runs it: files that appear in the folder, copied in
// slowly, renamed into place, replaced, removed while written, in new subfolders; each
// complete version measured exactly once and whole, none half-written; the end on a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "CliFixtures.h"
#include "WatchFixtures.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Settle times short enough for a quick test; the writers' pauses are worked out from them.
const std::string kSettle = "0.2";
constexpr milliseconds kSettleTime{200};

class Watch : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "in";
    outside_ = dir_ / "outside";
    fs::create_directory(folder_);
    fs::create_directory(outside_);
  }

  // The results so far by file (relative to the folder), in order of arrival.
  static std::vector<std::string> filesOf(const std::vector<nlohmann::json>& lines,
                                          const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& line : lines) {
      files.push_back(fs::path(line.at("file").get<std::string>()).lexically_relative(folder));
    }
    return files;
  }

  // Writes a last file and waits for its result: everything done before it has settled by
  // then, so a result that did not come before it never comes.
  void settleWithLastFile(cli::WatchProcess& watch) {
    cli::writeSine(outside_ / "zz-last.wav", -20);
    fs::rename(outside_ / "zz-last.wav", folder_ / "zz-last.wav");
    ASSERT_TRUE(watch.waitForResult("zz-last.wav")) << watch.err();
  }

  fixtures::TempDir dir_;
  fs::path folder_;
  fs::path outside_;
};

// The largest momentary loudness and the sample peak of a result, which a part of a
// writeLoudEnd file without its end reads 20 dB too low.
void expectWhole(const nlohmann::json& result, double loudDbfs) {
  ASSERT_TRUE(result.contains("sample_peak_dbfs")) << result.dump();
  EXPECT_NEAR(result.at("sample_peak_dbfs").get<double>(), loudDbfs, 0.02) << result.dump();
  EXPECT_NEAR(result.at("max_momentary_lufs").get<double>(), loudDbfs, 0.05) << result.dump();
}

TEST_F(Watch, FilesAlreadyThereAreLeftNewOnesMeasuredOnceAChangedOneAgain) {
  cli::writeSine(folder_ / "there-before.wav", -20);
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  cli::writeSine(folder_ / "new.wav", -30);
  ASSERT_TRUE(watch.waitForResult("new.wav")) << watch.err();
  cli::writeSine(folder_ / "there-before.wav", -25);  // rewritten in place: a new version
  ASSERT_TRUE(watch.waitForResult("there-before.wav")) << watch.err();
  settleWithLastFile(watch);

  const auto lines = watch.lines();
  EXPECT_EQ(filesOf(lines, folder_),
            (std::vector<std::string>{"new.wav", "there-before.wav", "zz-last.wav"}));
  // A 1 kHz sine at the same peak in both channels reads its peak level in LUFS.
  EXPECT_NEAR(lines.at(0).at("integrated_lufs").get<double>(), -30.0, 0.05);
  EXPECT_NEAR(lines.at(1).at("integrated_lufs").get<double>(), -25.0, 0.05);
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, ACopyInPiecesWithPausesIsMeasuredOnceWhole) {
  const auto source = cli::writeLoudEnd(dir_ / "source.wav", -20);
  // A writer holding the file open pauses longer than the settle time; one that closes and
  // reopens it to append comes back well within it (the settle time is the margin, scaled).
  const auto reopenSettle = fixtures::scaledDeadline(milliseconds(1000));
  const struct {
    cli::Writer writer;
    milliseconds settle;
    int pieces;
    milliseconds pause;
  } cases[] = {
      {cli::Writer::HoldsItOpen, kSettleTime, 4, 2 * kSettleTime},
      {cli::Writer::ReopensForEachPiece, reopenSettle, 8, milliseconds(30)},
  };
  for (const auto& c : cases) {
    fixtures::TempDir outputs;
    const fs::path folder = outputs / "in";
    fs::create_directory(folder);
    cli::WatchProcess watch(
        folder, {"--jsonl", "--settle", std::to_string(c.settle.count() / 1000.0)}, outputs.path());
    ASSERT_TRUE(watch.ready()) << watch.err();
    cli::copyInPieces(source, folder / "copied.wav", c.pieces, c.pause, c.writer);
    cli::writeSine(folder / "zz-last.wav", -20);
    ASSERT_TRUE(watch.waitForResult("zz-last.wav")) << watch.err();
    const auto lines = watch.lines();
    ASSERT_EQ(filesOf(lines, folder), (std::vector<std::string>{"copied.wav", "zz-last.wav"}))
        << watch.out();
    expectWhole(lines.at(0), -20);
    EXPECT_EQ(watch.stop(SIGINT), 130);
  }
}

TEST_F(Watch, RenamedIntoPlaceIsMeasuredUnderItsNameOnce) {
  const auto source = cli::writeLoudEnd(dir_ / "source.wav", -20);
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  // Written under a hidden name in the folder (as rsync does), or outside it, then renamed.
  cli::copyInPieces(source, folder_ / ".from-inside.wav.partial", 4, 2 * kSettleTime,
                    cli::Writer::HoldsItOpen);
  fs::rename(folder_ / ".from-inside.wav.partial", folder_ / "from-inside.wav");
  cli::copyInPieces(source, outside_ / "from-outside.wav", 4, 2 * kSettleTime,
                    cli::Writer::HoldsItOpen);
  fs::rename(outside_ / "from-outside.wav", folder_ / "from-outside.wav");
  settleWithLastFile(watch);

  const auto lines = watch.lines();
  ASSERT_EQ(filesOf(lines, folder_),
            (std::vector<std::string>{"from-inside.wav", "from-outside.wav", "zz-last.wav"}))
      << watch.out();
  expectWhole(lines.at(0), -20);
  expectWhole(lines.at(1), -20);
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

// The engine finds the file written to under its read (code 12): not a failure, a file that
// is not complete yet, measured again once it settles.
TEST_F(Watch, AFileWrittenToWhileMeasuredIsMeasuredAgainNotReportedAsFailed) {
  // Two minutes, read on one processor: long enough to be caught while it is read.
  cli::writeSine(outside_ / "long.wav", -20, 120.0);
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle, "-j", "1"}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  const fs::path file = folder_ / "long.wav";
  fs::rename(outside_ / "long.wav", file);
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return watch.hasOpen(file); }));
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
  if (!watch.hasOpen(file)) GTEST_SKIP() << "the measurement ended before the file was changed";
  settleWithLastFile(watch);

  const auto lines = watch.lines();
  ASSERT_EQ(filesOf(lines, folder_), (std::vector<std::string>{"long.wav", "zz-last.wav"}))
      << watch.out();
  EXPECT_FALSE(lines.at(0).contains("error")) << lines.at(0).dump();
  EXPECT_NEAR(lines.at(0).value("integrated_lufs", 0.0), -20.0, 0.05) << lines.at(0).dump();
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, AFileReplacedByANewVersionIsMeasuredAgain) {
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  cli::writeSine(folder_ / "take.wav", -20);
  ASSERT_TRUE(watch.waitForResult("take.wav")) << watch.err();
  // Renamed over by a new file, then written over in place.
  cli::writeSine(outside_ / "take.wav", -30);
  fs::rename(outside_ / "take.wav", folder_ / "take.wav");
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return watch.lines().size() == 2; }));
  cli::writeSine(folder_ / "take.wav", -25);
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return watch.lines().size() == 3; }));
  // A version seen again (renamed away and back) is not measured twice.
  fs::rename(folder_ / "take.wav", outside_ / "take.wav");
  fs::rename(outside_ / "take.wav", folder_ / "take.wav");
  settleWithLastFile(watch);

  const auto lines = watch.lines();
  ASSERT_EQ(filesOf(lines, folder_),
            (std::vector<std::string>{"take.wav", "take.wav", "take.wav", "zz-last.wav"}))
      << watch.out();
  std::vector<double> levels;
  for (int i = 0; i < 3; ++i) levels.push_back(lines.at(i).at("integrated_lufs").get<double>());
  EXPECT_NEAR(levels[0], -20.0, 0.05);
  EXPECT_NEAR(levels[1], -30.0, 0.05);
  EXPECT_NEAR(levels[2], -25.0, 0.05);
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, AFileRemovedOrRenamedAwayWhileWrittenIsNotMeasured) {
  const auto source = cli::writeLoudEnd(dir_ / "source.wav", -20);
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  struct Case {
    const char* name;
    cli::Writer writer;
    std::function<void(const fs::path&)> midWrite;
  };
  const Case cases[] = {
      {"removed.wav", cli::Writer::HoldsItOpen, [](const fs::path& p) { fs::remove(p); }},
      {"renamed-away.wav", cli::Writer::HoldsItOpen,
       [this](const fs::path& p) { fs::rename(p, outside_ / p.filename()); }},
  };
  for (const Case& c : cases) {
    cli::copyInPieces(source, folder_ / c.name, 4, 2 * kSettleTime, c.writer, [&](int piece) {
      if (piece == 1) c.midWrite(folder_ / c.name);
    });
  }
  settleWithLastFile(watch);
  EXPECT_EQ(filesOf(watch.lines(), folder_), std::vector<std::string>{"zz-last.wav"})
      << watch.out();
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, NewSubfoldersAreWatchedWithTheFilesInThem) {
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  // A file written at once into a new folder (before its watch may be set), a deep one, a
  // folder moved in with a file in it, and a file written into that folder afterwards.
  fs::create_directory(folder_ / "new");
  cli::writeSine(folder_ / "new" / "a.wav", -20);
  fs::create_directories(folder_ / "x" / "y" / "z");
  cli::writeSine(folder_ / "x" / "y" / "z" / "deep.wav", -20);
  fs::create_directory(outside_ / "album");
  cli::writeSine(outside_ / "album" / "one.wav", -20);
  fs::rename(outside_ / "album", folder_ / "album");
  ASSERT_TRUE(watch.waitForResult("album/one.wav")) << watch.err();
  cli::writeSine(folder_ / "album" / "two.wav", -20);
  ASSERT_TRUE(watch.waitForResult("album/two.wav")) << watch.err();
  settleWithLastFile(watch);

  auto files = filesOf(watch.lines(), folder_);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"album/one.wav", "album/two.wav", "new/a.wav",
                                             "x/y/z/deep.wav", "zz-last.wav"}))
      << watch.out();
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, AFolderRenamedInsideIsWatchedUnderItsNewName) {
  fs::create_directories(folder_ / "album" / "disc");
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  cli::writeSine(folder_ / "album" / "disc" / "one.wav", -20);
  ASSERT_TRUE(watch.waitForResult("album/disc/one.wav")) << watch.err();
  fs::rename(folder_ / "album", folder_ / "renamed");
  cli::writeSine(folder_ / "renamed" / "disc" / "two.wav", -20);
  settleWithLastFile(watch);
  // Its file has a new path: a new version. What is written into it afterwards is named by
  // the new path, never the old.
  auto files = filesOf(watch.lines(), folder_);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"album/disc/one.wav", "renamed/disc/one.wav",
                                             "renamed/disc/two.wav", "zz-last.wav"}))
      << watch.out();
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, LinkedFoldersAreWatchedOnceALoopEndsTheWalk) {
  fs::create_directories(folder_ / "sub");
  fs::create_directory_symlink("..", folder_ / "sub" / "up");  // a loop back to the folder
  fs::create_directory(outside_ / "shared");
  fs::create_directory_symlink(outside_ / "shared", folder_ / "linked");
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  cli::writeSine(outside_ / "shared" / "through-link.wav", -20);
  cli::writeSine(folder_ / "sub" / "in-sub.wav", -20);
  settleWithLastFile(watch);
  auto files = filesOf(watch.lines(), folder_);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"linked/through-link.wav", "sub/in-sub.wav", "zz-last.wav"}))
      << watch.out();
  EXPECT_EQ(watch.stop(SIGINT), 130);
}

TEST_F(Watch, TheWatchedFolderGoingAwayEndsTheWatchAsAFailure) {
  cli::WatchProcess watch(folder_, {"--json", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  fs::rename(folder_, dir_ / "renamed");
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] {
    return watch.err().find("was removed or renamed") != std::string::npos;
  })) << watch.err();
  EXPECT_EQ(watch.wait(), 1);
  EXPECT_EQ(nlohmann::json::parse(watch.out()), nlohmann::json::array());
}

// Results that cannot be written end the watch as a failure, at once for a JSON array's
// bracket, at the first result for JSON lines; never a watch that goes on writing nowhere.
TEST_F(Watch, ResultsThatCannotBeWrittenEndItAsAFailure) {
  const auto said = [](const fs::path& err, const char* words) {
    return cli::readFile(err).find(words) != std::string::npos;
  };
  {
    const fs::path err = dir_ / "json-err.txt";
    cli::CliProcess process({"--watch", folder_.string(), "--json"}, "/dev/full", err);
    EXPECT_EQ(process.wait(), 1);
    EXPECT_TRUE(said(err, "cannot write the results")) << cli::readFile(err);
  }
  const fs::path err = dir_ / "jsonl-err.txt";
  cli::CliProcess process({"--watch", folder_.string(), "--jsonl", "--settle", kSettle},
                          "/dev/full", err);
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return said(err, "are not measured"); }));
  cli::writeSine(folder_ / "a.wav", -20);
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return said(err, "cannot write the results"); }))
      << cli::readFile(err);
  EXPECT_EQ(process.wait(), 1);
}

TEST_F(Watch, HiddenFilesAndFilesPlainlyNotAudioArePassedOverDamagedAudioIsAFailure) {
  cli::WatchProcess watch(folder_, {"--jsonl", "--settle", kSettle}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  cli::writeSine(folder_ / ".hidden.wav", -20);
  fs::create_directory(folder_ / ".cache");
  cli::writeSine(folder_ / ".cache" / "in-hidden-folder.wav", -20);
  std::ofstream(folder_ / "notes.txt") << "liner notes, not audio\n";
  std::ofstream(folder_ / "cut-off.wav") << "RIFF";  // an audio name: reported
  settleWithLastFile(watch);

  const auto lines = watch.lines();
  ASSERT_EQ(filesOf(lines, folder_), (std::vector<std::string>{"cut-off.wav", "zz-last.wav"}))
      << watch.out();
  EXPECT_TRUE(lines.at(0).contains("error")) << lines.at(0).dump();
  EXPECT_EQ(watch.stop(SIGINT), 130);
  EXPECT_NE(watch.err().find("1 file(s) passed over: not audio"), std::string::npos) << watch.err();
}

// A file name that is not UTF-8 has no report of its own name to write (the PDF writer names
// files in text): it is said, and no report of another name takes its place.
TEST_F(Watch, AFileNameThatIsNotUtf8HasNoReportOfAnotherName) {
  const fs::path reports = dir_ / "reports";
  cli::WatchProcess watch(
      folder_, {"--jsonl", "--settle", kSettle, "--report-dir", reports.string()}, dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  cli::writeSine(outside_ / "tone.wav", -23);
  fs::rename(outside_ / "tone.wav", folder_ / "b\xff.wav");
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return watch.lines().size() == 1; }));
  EXPECT_EQ(watch.stop(SIGINT), 130);
  EXPECT_NE(watch.err().find("its name is not UTF-8"), std::string::npos) << watch.err();
  EXPECT_FALSE(fs::exists(reports / "b\xef\xbf\xbd.wav.pdf"));
}

TEST_F(Watch, ReportDirHoldsAReportPerFileThereBeforeItsResult) {
  const fs::path reports = dir_ / "reports";  // made by the watch
  cli::WatchProcess watch(
      folder_,
      {"--jsonl", "--settle", kSettle, "--spec", "ebu-r128", "--report-dir", reports.string()},
      dir_.path());
  ASSERT_TRUE(watch.ready()) << watch.err();
  fs::create_directory(folder_ / "album");
  cli::writeSine(folder_ / "album" / "loud.wav", -10);
  ASSERT_TRUE(watch.waitForResult("loud.wav")) << watch.err();
  // The report is written before the result's line: it is there once the line is.
  const std::string loud = cli::pdfText(reports / "album" / "loud.wav.pdf");
  EXPECT_NE(loud.find("loud.wav"), std::string::npos) << loud;
  EXPECT_NE(loud.find("FAIL"), std::string::npos) << loud;  // 13 LU above -23 LUFS
  // A new version's report replaces the old one.
  cli::writeSine(outside_ / "loud.wav", -23);
  fs::rename(outside_ / "loud.wav", folder_ / "album" / "loud.wav");
  ASSERT_TRUE(cli::WatchProcess::waitUntil([&] { return watch.lines().size() == 2; }));
  const std::string onTarget = cli::pdfText(reports / "album" / "loud.wav.pdf");
  EXPECT_NE(onTarget.find("PASS"), std::string::npos) << onTarget;
  EXPECT_EQ(onTarget.find("FAIL"), std::string::npos) << onTarget;
  EXPECT_EQ(watch.stop(SIGINT), 130);
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(reports)) {
    if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(reports));
  }
  EXPECT_EQ(written, std::vector<std::string>{"album/loud.wav.pdf"}) << "a temporary file left";
  // A report folder inside the watched folder would be watched: refused.
  const cli::CliRun inside = cli::runCli(
      {"--watch", folder_.string(), "--report-dir", (folder_ / "r").string()}, dir_.path());
  EXPECT_EQ(inside.status, 2);
  EXPECT_FALSE(fs::exists(folder_ / "r"));
}

// Ctrl-C and SIGTERM end it cleanly: a JSON array closed and whole, CSV rows whole.
TEST_F(Watch, ASignalEndsItWithTheOutputWhole) {
  struct Case {
    int signal;
    const char* format;
    int status;
  };
  for (const Case c : {Case{SIGINT, "--json", 130}, Case{SIGTERM, "--csv", 143}}) {
    SCOPED_TRACE(c.format);
    fixtures::TempDir outputs;
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    cli::WatchProcess watch(folder_, {c.format, "--settle", kSettle}, outputs.path());
    ASSERT_TRUE(watch.ready()) << watch.err();
    cli::writeSine(folder_ / "a.wav", -20);
    ASSERT_TRUE(cli::WatchProcess::waitUntil(
        [&] { return watch.out().find("a.wav") != std::string::npos; }));
    EXPECT_EQ(watch.stop(c.signal), c.status);
    const std::string out = watch.out();
    if (c.signal == SIGINT) {
      const auto array = nlohmann::json::parse(out);  // throws when not closed
      ASSERT_EQ(array.size(), 1u) << out;
      EXPECT_NEAR(array[0].at("integrated_lufs").get<double>(), -20.0, 0.05);
    } else {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // header and one row
      EXPECT_TRUE(out.ends_with("\r\n")) << out;
    }
    EXPECT_NE(watch.err().find("stopped watching"), std::string::npos) << watch.err();
  }
}

TEST_F(Watch, AFolderThatIsNoneIsBadUsageOnOneLine) {
  std::ofstream(dir_ / "file.wav") << "x";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--watch", (dir_ / "missing").string()}, "no such folder"},
      {{"--watch", (dir_ / "file.wav").string()}, "not a folder"},
  };
  for (const auto& c : cases) {
    const cli::CliRun r = cli::runCli(c.args, dir_.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Other files, lists or --skip-done beside --watch, or --settle without it: usage errors.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--watch", folder_.string(), (dir_ / "file.wav").string()},
        {"--watch", folder_.string(), "--skip-done", "done.jsonl"},
        {"--settle", "1", (dir_ / "file.wav").string()},
        {"--report-dir", dir_.path().string(), (dir_ / "file.wav").string()},
        {"--watch", folder_.string(), "--report", (dir_ / "out.pdf").string()},
        {"--watch", folder_.string(), "--settle", "0"}}) {
    const cli::CliRun r = cli::runCli(args, dir_.path());
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

}  // namespace
