// The window's tests: one QApplication for the whole binary, created after GoogleTest has
// read its flags (listing the tests needs no display).
//
// Each test process keeps its user settings (Qt's own QtProject.conf, written by the file
// dialogs, included) in a folder of its own, removed when it ends: test processes run side by
// side would otherwise take turns at one settings file's lock, each wait twice the last, until
// a test runs out of time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "platform/Fonts.h"

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const QTemporaryDir settings;
  if (settings.isValid()) qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  QApplication application(argc, argv);
  platform::installFontFallbacks();
  return RUN_ALL_TESTS();
}
