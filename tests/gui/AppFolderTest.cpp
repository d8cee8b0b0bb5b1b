// Where the window looks for its bundled Quillamore.wav: the first candidate folder that
// holds it as a file, else the first candidate.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "AudioFixtures.h"
#include "platform/AppFolder.h"

namespace {

struct FolderCase {
  std::string name;
  std::vector<std::string> folders;  // under a fresh temporary folder
  std::vector<std::string> holding;  // those with a Quillamore.wav file
  std::vector<std::string> withFolderNamedLikeTheFile;
  std::string expected;  // a folder name, or "" for an empty result
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.name; }

class AppFolderTable : public testing::TestWithParam<FolderCase> {};

TEST_P(AppFolderTable, FirstFolderHoldingTheFile) {
  const FolderCase& c = GetParam();
  fixtures::TempDir root;
  QStringList candidates;
  for (const std::string& folder : c.folders) {
    std::filesystem::create_directories(root / folder);
    candidates << QString::fromStdString((root / folder).string());
  }
  for (const std::string& folder : c.holding)
    std::ofstream(root / folder / "Quillamore.wav") << "x";
  for (const std::string& folder : c.withFolderNamedLikeTheFile) {
    std::filesystem::create_directories(root / folder / "Quillamore.wav");
  }
  const QString expected =
      c.expected.empty() ? QString() : QString::fromStdString((root / c.expected).string()) + u'/';
  EXPECT_EQ(platform::firstFolderHolding(candidates, QStringLiteral("Quillamore.wav")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, AppFolderTable,
    testing::Values(
        FolderCase{
            "beside_the_executable_wins", {"bin", "data", "installed"}, {"bin", "data"}, {}, "bin"},
        FolderCase{
            "data_folder_next", {"bin", "data", "installed"}, {"data", "installed"}, {}, "data"},
        FolderCase{
            "installed_folder_last", {"bin", "data", "installed"}, {"installed"}, {}, "installed"},
        FolderCase{"nowhere_names_the_first", {"bin", "data", "installed"}, {}, {}, "bin"},
        FolderCase{
            "a_folder_of_that_name_is_not_the_file", {"bin", "data"}, {"data"}, {"bin"}, "data"},
        FolderCase{"no_candidates", {}, {}, {}, ""}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(AppFolder, CandidatesStartBesideTheExecutable) {
  const QStringList candidates = platform::appFolderCandidates();
  ASSERT_EQ(candidates.size(), 3);
  EXPECT_EQ(candidates[0], QCoreApplication::applicationDirPath());
  for (const QString& folder : candidates)
    EXPECT_TRUE(folder.startsWith(u'/')) << folder.toStdString();
  EXPECT_TRUE(candidates[1].endsWith(QStringLiteral("/share/vellacor")))
      << candidates[1].toStdString();
  EXPECT_TRUE(candidates[2].endsWith(QStringLiteral("/share/vellacor")))
      << candidates[2].toStdString();
}

}  // namespace
