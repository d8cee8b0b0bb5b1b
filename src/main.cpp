// Program entry: the command line, the application object, the one main window, the
// message loop.
#include <QApplication>
#include <cstdio>

#include "app/CommandLine.h"
#include "platform/Fonts.h"
#include "ui/frmMain.h"

int main(int argc, char* argv[]) {
  // --help and --version print before the application object exists: they need no display.
  if (const auto status = app::answerInformationOptions(argc, argv)) return *status;

  QApplication Application(argc, argv);
  // Ties the window to its desktop entry (packaging/), so docks show the entry's name and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vellacor.Vellacor"));
  const app::CommandLine commandLine = app::parseCommandLine(QApplication::arguments());
  if (!commandLine.error.isEmpty()) {
    std::fprintf(stderr, "vellacor: %s\n\n%s", commandLine.error.toLocal8Bit().constData(),
                 app::usageText().toLocal8Bit().constData());
    return app::kExitUsage;
  }
  platform::installFontFallbacks();
  // The window may warn in a box while it is being created; closing that box, the only
  // window then, must not end the program.
  Application.setQuitOnLastWindowClosed(false);
  TForm1 mainWindow;
  mainWindow.show();
  Application.setQuitOnLastWindowClosed(true);
  // The named file loads once the loop runs, with the window already on screen.
  if (!commandLine.file.isEmpty()) mainWindow.QueueLoad(commandLine.file);
  return Application.exec();
}
