// Program entry: the application object, the one main window, the message loop.
#include <QApplication>

#include "platform/Fonts.h"
#include "ui/frmMain.h"

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  platform::InstallFontFallbacks();
  // The window may warn in a box while it is being created; closing that box, the only
  // window then, must not end the program.
  Application.setQuitOnLastWindowClosed(false);
  TForm1 mainWindow;
  mainWindow.show();
  Application.setQuitOnLastWindowClosed(true);
  return Application.exec();
}
