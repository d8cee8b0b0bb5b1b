// While alive, the program's user settings (QSettings, native and INI format) live in a fresh
// temporary folder, so a test neither reads nor changes the user's own; the default folder
// is set back afterwards.
#pragma once

#include <QTemporaryDir>

class SettingsSandbox {
 public:
  SettingsSandbox();
  ~SettingsSandbox();
  SettingsSandbox(const SettingsSandbox&) = delete;
  SettingsSandbox& operator=(const SettingsSandbox&) = delete;

 private:
  QTemporaryDir folder_;
};
