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
  EXPECT_EQ(r.err, "") << "passed over in silence";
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

}  // namespace
