// The window's command line: `vellacor [FILE]`, `--help` and `--version`.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

constexpr int kExitUsage = 2;  // the exit status for a command line that cannot be used

// The text --help prints.
QString usageText();

// Answers --help (-h) and --version when one stands among the arguments before "--":
// prints to standard output and returns the exit status (0). Otherwise returns nothing and
// prints nothing. Needs no application object, so it runs without a display, before Qt
// reads the arguments.
std::optional<int> answerInformationOptions(int argc, const char* const* argv);

struct CommandLine {
  QString file;   // absolute and clean; empty when no file was named
  QString error;  // a message for bad usage (an unknown option, more than one file); else empty
};

// Reads the arguments Qt left after taking its own (QCoreApplication::arguments(), the
// program name first). A relative FILE is made absolute against the current folder, as the
// dialog would give it; whether it exists is the load's business.
CommandLine parseCommandLine(const QStringList& arguments);

}  // namespace app
