#include "SettingsSandbox.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

void SetUserSettingsFolder(const QString& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

}  // namespace

SettingsSandbox::SettingsSandbox() { SetUserSettingsFolder(folder_.path()); }

// QSettings' own default on this platform: the generic configuration folder.
SettingsSandbox::~SettingsSandbox() {
  SetUserSettingsFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
