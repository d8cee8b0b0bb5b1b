// The window's tests: one QApplication for the whole binary, created after GoogleTest has
// read its flags (listing the tests needs no display).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/Fonts.h"

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  platform::installFontFallbacks();
  return RUN_ALL_TESTS();
}
