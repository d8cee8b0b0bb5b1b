#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

// Set by src/CMakeLists.txt from the project's version.
#ifndef VELLACOR_VERSION
#error "VELLACOR_VERSION: the project's version, e.g. 0.1.0"
#endif

namespace app {

namespace {

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }
bool isVersion(std::string_view argument) { return argument == "--version"; }

}  // namespace

QString usageText() {
  return QStringLiteral(
      "Usage: vellacor [FILE]\n"
      "Shows the loudness of an audio file as EBU R 128 measures it: integrated, short-term\n"
      "(3 s) and momentary (400 ms) loudness, loudness range, sample peak and true peak,\n"
      "beside its waveform, and plays it in a loop.\n"
      "\n"
      "  FILE        load FILE at start, as if it had been chosen with the load button\n"
      "  --help      show this text\n"
      "  --version   show the version\n"
      "  --          the argument after it is the file, even when it begins with '-'\n"
      "\n"
      "Qt's own options (-platform, -style, ...) are taken as well.\n"
      "Exit status: 0, or 2 on bad usage.\n");
}

std::optional<int> answerInformationOptions(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (isHelp(argument)) {
      std::fputs(usageText().toLocal8Bit().constData(), stdout);
      return 0;
    }
    if (isVersion(argument)) {
      std::printf("vellacor %s\n", VELLACOR_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

CommandLine parseCommandLine(const QStringList& arguments) {
  CommandLine result;
  QStringList files;
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!optionsEnded && argument == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && argument.startsWith(u'-') && argument != QStringLiteral("-")) {
      result.error = QStringLiteral("unknown option '%1'").arg(argument);
      return result;
    } else {
      files << argument;
    }
  }
  if (files.size() > 1) {
    result.error = QStringLiteral("one file at most (%1 given)").arg(files.size());
  } else if (files.size() == 1 && files.constFirst().isEmpty()) {
    result.error = QStringLiteral("an empty file name");
  } else if (files.size() == 1) {
    result.file = QDir::cleanPath(QFileInfo(files.constFirst()).absoluteFilePath());
  }
  return result;
}

}  // namespace app
