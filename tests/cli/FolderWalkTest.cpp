// Folders on the command line: what a walk finds, in which order, and what it passes over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "CliFixtures.h"
#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;

class FolderWalk : public testing::Test {
 protected:
  // The tree, with what a walk of root must find in order (paths relative to root):
  //   Z.wav                  upper case sorts before lower case (bytewise)
  //   a.flac                 another format
  //   b.wav
  //   link-to-b.wav -> b.wav a link to a file is measured under its own name
  //   m/x.wav                a folder's files come where its name sorts: "m" < "m-n.wav"
  //   m/up -> ..             a link back to root: a loop, not followed
  //   m-n.wav
  //   notes.txt              not audio: passed over
  //   pipe                   a FIFO: passed over without blocking
  //   sub/c.wav
  //   sub/deeper/d.wav
  //   sub/deeper/loop -> ..  a link back to sub: a loop, not followed
  //   sub/self -> self       a link to itself: passed over
  //   .hidden.wav, .cache/e.wav   hidden: passed over
  void SetUp() override {
    root_ = dir_ / "root";
    for (const char* folder : {"m", "sub/deeper", ".cache"}) fs::create_directories(root_ / folder);
    for (const char* name : {"Z.wav", "b.wav", "m/x.wav", "m-n.wav", "sub/c.wav",
                             "sub/deeper/d.wav", ".hidden.wav", ".cache/e.wav"}) {
      cli::writeSine(root_ / name, -20);
    }
    const auto source = cli::writeSine(dir_ / "a.wav", -20);
    fixtures::encode(source, root_ / "a.flac", "-c:a flac");
    fs::create_symlink("b.wav", root_ / "link-to-b.wav");
    fs::create_directory_symlink("..", root_ / "sub" / "deeper" / "loop");
    fs::create_directory_symlink("..", root_ / "m" / "up");
    fs::create_symlink("self", root_ / "sub" / "self");
    std::ofstream(root_ / "notes.txt") << "not audio at all\n";
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  }
  std::vector<std::string> expected(const std::string& prefix) const {
    std::vector<std::string> paths;
    for (const char* name : {"Z.wav", "a.flac", "b.wav", "link-to-b.wav", "m/x.wav", "m-n.wav",
                             "sub/c.wav", "sub/deeper/d.wav"}) {
      paths.push_back(prefix + name);
    }
    return paths;
  }
  fixtures::TempDir dir_;
  fs::path root_;
};

TEST_F(FolderWalk, FindsTheAudioInSortedOrderAndPassesOverTheRest) {
  const cli::CliRun r = cli::runCli({"--jsonl", "-j", "4", root_.string()}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vellacor-analyse: 1 file(s) found in folders passed over: not audio\n")
      << "passed over, and counted";
  const auto objects = cli::parseJsonLines(r.out);
  EXPECT_EQ(cli::filesOf(objects), expected(root_.string() + "/"));
  for (const auto& object : objects) {
    EXPECT_FALSE(object.contains("error")) << object.dump();
  }
}

TEST_F(FolderWalk, AFolderGivenWithASlashOrRelativeKeepsItsSpelling) {
  const auto before = fs::current_path();
  fs::current_path(dir_.path());
  const cli::CliRun relative = cli::runCli({"--jsonl", "root/"}, dir_.path());
  fs::current_path(before);
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(cli::filesOf(cli::parseJsonLines(relative.out)), expected("root/"));
}

TEST_F(FolderWalk, NamedFilesThatAreNotAudioAreReported) {
  const std::string notes = (root_ / "notes.txt").string();
  const std::string hidden = (root_ / ".hidden.wav").string();
  const cli::CliRun r =
      cli::runCli({"--jsonl", notes, hidden, (root_ / "sub").string()}, dir_.path());
  EXPECT_EQ(r.status, 1) << "a named file that is not audio is a failure";
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), 4u) << r.out;
  EXPECT_EQ(objects[0].at("file"), notes);
  EXPECT_EQ(objects[0].at("code"), 2);
  EXPECT_EQ(objects[0].at("error"), "not an audio file, or an unsupported format");
  EXPECT_EQ(objects[1].at("file"), hidden) << "a hidden file named directly is measured";
  EXPECT_FALSE(objects[1].contains("error"));
  EXPECT_EQ(objects[2].at("file"), (root_ / "sub/c.wav").string());
  EXPECT_EQ(objects[3].at("file"), (root_ / "sub/deeper/d.wav").string());
}

TEST_F(FolderWalk, AnUnreadableFolderIsReportedNotLostInSilence) {
  if (::geteuid() == 0) {
    // root reads every folder whatever its mode; an unlistable folder cannot be made here.
    GTEST_SKIP() << "running as root";
  }
  fs::permissions(root_ / "m", fs::perms::none);
  const cli::CliRun r = cli::runCli({"--jsonl", root_.string()}, dir_.path());
  fs::permissions(root_ / "m", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects[0].at("file"), (root_ / "m").string());
  EXPECT_EQ(objects[0].at("code"), 1);
}

TEST_F(FolderWalk, FilesThatCannotBeLookedAtAreReportedNotLostInSilence) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root: every entry can be looked at";
  }
  // Listed but not entered: the names are there, what they are is not.
  fs::permissions(root_ / "sub", fs::perms::owner_read);
  const cli::CliRun r = cli::runCli({"--jsonl", (root_ / "sub").string()}, dir_.path());
  fs::permissions(root_ / "sub", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_FALSE(objects.empty()) << r.err;
  EXPECT_EQ(objects[0].at("file"), (root_ / "sub/c.wav").string());
  EXPECT_EQ(objects[0].at("code"), 1);
}

TEST_F(FolderWalk, ListsFromAFileOrStandardInputLineOrNulSeparated) {
  const std::string b = (root_ / "b.wav").string();
  const std::string z = (root_ / "Z.wav").string();
  const std::string sub = (root_ / "sub").string();
  const std::vector<std::string> wanted = {b, z, (root_ / "sub/c.wav").string(),
                                           (root_ / "sub/deeper/d.wav").string()};
  std::ofstream(dir_ / "list.txt") << b << "\n\n" << z << "\n" << sub << "\n";

  const cli::CliRun fromFile =
      cli::runCli({"--jsonl", "--files-from", (dir_ / "list.txt").string()}, dir_.path());
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(cli::filesOf(cli::parseJsonLines(fromFile.out)), wanted);

  const std::string nulList = b + '\0' + z + '\0' + sub + '\0';
  const cli::CliRun fromStdin =
      cli::runCli({"--jsonl", "-0", "--files-from", "-"}, dir_.path(), nulList);
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(cli::filesOf(cli::parseJsonLines(fromStdin.out)), wanted);

  const cli::CliRun missingList =
      cli::runCli({"--jsonl", "--files-from", (dir_ / "nope.txt").string(), b}, dir_.path());
  EXPECT_EQ(missingList.status, 1);
  const auto objects = cli::parseJsonLines(missingList.out);
  ASSERT_EQ(objects.size(), 2u) << missingList.out;
  EXPECT_EQ(objects[0].at("code"), 1);
  EXPECT_NE(objects[0].at("error").get<std::string>().find("cannot open the list"),
            std::string::npos);
  EXPECT_EQ(objects[1].at("file"), b);
}

// In a walk, only files plainly not audio by name and content are passed over: a file with
// an audio name or an audio signature that does not open is a failure, reported in place.
TEST_F(FolderWalk, AudioThatDoesNotOpenIsAFailureAndPlainlyNotAudioIsCounted) {
  const fs::path folder = dir_ / "album";
  fs::create_directory(folder);
  cli::writeSine(folder / "1 good.wav", -20);
  // A WAV cut off inside its header: audio by its name and by its first bytes.
  const std::string cutHeader("RIFF\x24\x10\x00\x00WAVEfmt ", 16);
  std::ofstream(folder / "2 cut.wav", std::ios::binary) << cutHeader;
  // The same bytes under a name that says nothing: audio by its signature.
  std::ofstream(folder / "3 cut.bin", std::ios::binary) << cutHeader;
  // Garbage under an audio name.
  std::ofstream(folder / "4 noise.flac", std::ios::binary) << "this is not flac";
  // Plainly not audio: passed over, and counted.
  std::ofstream(folder / "5 notes.txt") << "liner notes\n";
  std::ofstream(folder / "6 cover.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0 not much of a jpeg";

  struct Expected {
    const char* name;
    bool failed;
  };
  const Expected expected[] = {
      {"1 good.wav", false}, {"2 cut.wav", true}, {"3 cut.bin", true}, {"4 noise.flac", true}};
  const cli::CliRun r = cli::runCli({"--jsonl", folder.string()}, dir_.path());
  EXPECT_EQ(r.status, 1) << "a damaged audio file fails the run";
  const auto objects = cli::parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), std::size(expected)) << r.out;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(objects[i].at("file"), (folder / expected[i].name).string());
    EXPECT_EQ(objects[i].contains("error"), expected[i].failed) << objects[i].dump();
  }
  EXPECT_EQ(r.err, "vellacor-analyse: 2 file(s) found in folders passed over: not audio\n");
}

// A folder named on the command line (or in a list) that holds no audio is a failure, not an
// empty success; one whose audio is all done already (--skip-done) is not.
TEST_F(FolderWalk, ANamedFolderWithoutAudioIsAFailure) {
  const fs::path empty = dir_ / "empty";
  const fs::path papers = dir_ / "papers";
  fs::create_directories(empty / ".hidden-only");
  cli::writeSine(empty / ".hidden-only" / "x.wav", -20);
  fs::create_directory(papers);
  std::ofstream(papers / "notes.txt") << "not audio\n";
  const std::string good = (root_ / "b.wav").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> errorFiles;  // the failures, in order
  };
  const Case cases[] = {
      {{empty.string()}, 1, {empty.string()}},
      {{papers.string(), good}, 1, {papers.string()}},
      {{good, empty.string(), papers.string()}, 1, {empty.string(), papers.string()}},
      {{root_.string()}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = {"--jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli::CliRun r = cli::runCli(args, dir_.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> failed;
    for (const auto& object : cli::parseJsonLines(r.out)) {
      if (!object.contains("error")) continue;
      const std::string file = object.at("file");
      failed.push_back(file);
      EXPECT_EQ(object.at("error"), "no audio files in " + file);
    }
    EXPECT_EQ(failed, c.errorFiles) << r.out;
  }

  // Text output says so on standard error.
  const cli::CliRun text = cli::runCli({empty.string()}, dir_.path());
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("no audio files in " + empty.string()), std::string::npos) << text.err;

  // Every audio file of the folder done already: nothing to say about it.
  const auto done = dir_ / "done.jsonl";
  std::ofstream(done) << "{\"file\": \"" << (papers / "old.wav").string() << "\"}\n";
  cli::writeSine(papers / "old.wav", -20);
  const cli::CliRun resumed =
      cli::runCli({"--jsonl", "--skip-done", done.string(), papers.string()}, dir_.path());
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_EQ(resumed.out, "");
}

// List files: line ends of either kind, and lists that are not lists.
TEST_F(FolderWalk, ListsAcceptCrLfAndRefuseBinaryOrOverlongLines) {
  const std::string b = (root_ / "b.wav").string();
  const std::string z = (root_ / "Z.wav").string();
  std::ofstream(dir_ / "crlf.txt", std::ios::binary) << b << "\r\n" << z << "\r\n";
  std::ofstream(dir_ / "long.txt", std::ios::binary) << b << "\n"
                                                     << std::string(5000, 'x') << "\n"
                                                     << z << "\n";
  std::ofstream(dir_ / "binary.txt", std::ios::binary) << b << "\n" << std::string("ab\0cd\n", 6);

  struct Case {
    std::string list;
    std::vector<std::string> files;  // the measured files, in order
    const char* problem;             // the failure's words after the list; empty for none
  };
  const Case cases[] = {
      {(dir_ / "crlf.txt").string(), {b, z}, ""},
      {(dir_ / "long.txt").string(), {b}, "line 2 is longer than 4096 bytes"},
      {(dir_ / "binary.txt").string(), {b}, "line 2 holds a NUL byte"},
      {"/dev/zero", {}, "line 1 holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const cli::CliRun r = cli::runCli({"--jsonl", "--files-from", c.list}, dir_.path());
    EXPECT_EQ(r.status, std::string(c.problem).empty() ? 0 : 1) << r.err;
    std::vector<std::string> measured;
    std::string problem;
    for (const auto& object : cli::parseJsonLines(r.out)) {
      if (!object.contains("error")) {
        measured.push_back(object.at("file"));
      } else {
        EXPECT_EQ(object.at("file"), c.list);
        problem = object.at("error");
      }
    }
    EXPECT_EQ(measured, c.files);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
