// The window's command line: what parseCommandLine makes of the arguments Qt leaves, and the
// real executable answering --help and --version without a display and refusing bad usage.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "Deadlines.h"
#include "app/CommandLine.h"

namespace {

struct ParseCase {
  std::string name;
  QStringList arguments;  // after the program name
  QString file;           // relative to the current folder unless absolute
  QString error;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, FileOrError) {
  const ParseCase& c = GetParam();
  const app::CommandLine result =
      app::parseCommandLine(QStringList{QStringLiteral("vellacor")} + c.arguments);
  const QString expectedFile =
      c.file.isEmpty() || c.file.startsWith(u'/') ? c.file : QDir::currentPath() + u'/' + c.file;
  EXPECT_EQ(result.file, expectedFile);
  EXPECT_EQ(result.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseTable,
    testing::Values(ParseCase{"none", {}, "", ""},
                    ParseCase{"absolute", {"/music/a.wav"}, "/music/a.wav", ""},
                    ParseCase{"relative", {"songs/a.wav"}, "songs/a.wav", ""},
                    ParseCase{"dots_cleaned", {"/music/x/../a.wav"}, "/music/a.wav", ""},
                    ParseCase{"dash_file_after_double_dash", {"--", "-odd.wav"}, "-odd.wav", ""},
                    ParseCase{"help_after_double_dash_is_a_file", {"--", "--help"}, "--help", ""},
                    ParseCase{"lone_dash_is_a_file", {"-"}, "-", ""},
                    ParseCase{"unicode_name", {"/music/Grüße ♪.flac"}, "/music/Grüße ♪.flac", ""},
                    ParseCase{
                        "unknown_option", {"--bogus", "a.wav"}, "", "unknown option '--bogus'"},
                    ParseCase{"two_files", {"a.wav", "b.wav"}, "", "one file at most (2 given)"},
                    ParseCase{"empty_name", {""}, "", "an empty file name"}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(CommandLine, InformationOptionsAreLeftAloneAfterDoubleDashOrAbsent) {
  const char* const withFile[] = {"vellacor", "a.wav"};
  EXPECT_FALSE(app::answerInformationOptions(2, withFile).has_value());
  const char* const helpAsFile[] = {"vellacor", "--", "--help"};
  EXPECT_FALSE(app::answerInformationOptions(3, helpAsFile).has_value());
}

struct RunResult {
  int exitCode = -1;
  QString out;
  QString err;
};

RunResult RunVellacor(const QStringList& arguments, const QString& platform) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  QProcess vellacor;
  vellacor.setProcessEnvironment(environment);
  vellacor.start(QStringLiteral(VELLACOR_EXE), arguments);
  if (!vellacor.waitForFinished(
          static_cast<int>(fixtures::scaledDeadline(std::chrono::seconds(30)).count()))) {
    vellacor.kill();
    vellacor.waitForFinished();
    return {};
  }
  return {vellacor.exitStatus() == QProcess::NormalExit ? vellacor.exitCode() : -1,
          QString::fromLocal8Bit(vellacor.readAllStandardOutput()),
          QString::fromLocal8Bit(vellacor.readAllStandardError())};
}

// The X11 platform with no display would abort the program if it created its application
// object: these answers come before it.
TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  for (const QStringList& arguments :
       {QStringList{"--help"}, QStringList{"-h"}, QStringList{"a.wav", "--help"}}) {
    const RunResult run = RunVellacor(arguments, QStringLiteral("xcb"));
    EXPECT_EQ(run.exitCode, 0) << arguments.join(u' ').toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: vellacor [FILE]\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("--version"))) << run.out.toStdString();
    EXPECT_EQ(run.err, QString());
  }
  const RunResult version = RunVellacor({"--version"}, QStringLiteral("xcb"));
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QStringLiteral("vellacor " VELLACOR_PROJECT_VERSION "\n"));
}

TEST(CommandLine, BadUsageExitsWithTwoAndSaysWhy) {
  const std::pair<QStringList, QString> cases[] = {
      {{"--bogus"}, "vellacor: unknown option '--bogus'\n"},
      {{"a.wav", "b.wav"}, "vellacor: one file at most (2 given)\n"},
      {{""}, "vellacor: an empty file name\n"},
  };
  for (const auto& [arguments, message] : cases) {
    const RunResult run = RunVellacor(arguments, QStringLiteral("offscreen"));
    EXPECT_EQ(run.exitCode, 2) << message.toStdString();
    EXPECT_TRUE(run.err.contains(message + u'\n')) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Usage: vellacor [FILE]")))
        << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
  }
}

}  // namespace
