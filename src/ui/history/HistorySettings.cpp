/*
 * Each load and save opens its own short-lived QSettings on one fixed store and reads or writes a
 * single key under "history/", with a default or an empty value standing in for a missing one.
 */
#include "ui/history/HistorySettings.h"

#include <QSettings>
#include <cmath>

namespace history::settings {

namespace {

constexpr double kDefaultTarget = -23.0;  // LUFS, EBU R 128
const auto kTargetKey = QStringLiteral("history/targetLufs");
const auto kSpecificationKey = QStringLiteral("history/specification");
const auto kGeometryKey = QStringLiteral("history/geometry");

// Named here rather than through the application's names, so the window and its tests agree
// whatever the program sets.
QSettings settingsStore() {
  return QSettings(QStringLiteral("Vellacor"), QStringLiteral("Vellacor"));
}

}  // namespace

double loadTarget() {
  bool isNumber = false;
  const double lufs = settingsStore().value(kTargetKey).toDouble(&isNumber);
  return isNumber && std::isfinite(lufs) ? lufs : kDefaultTarget;
}

void saveTarget(double lufs) { settingsStore().setValue(kTargetKey, lufs); }

std::string loadSpecification() {
  return settingsStore().value(kSpecificationKey).toString().toStdString();
}

void saveSpecification(const std::string& id) {
  settingsStore().setValue(kSpecificationKey, QString::fromStdString(id));
}

QByteArray loadGeometry() { return settingsStore().value(kGeometryKey).toByteArray(); }

void saveGeometry(const QByteArray& geometry) { settingsStore().setValue(kGeometryKey, geometry); }

bool loadViewChoice(const QString& name) {
  // The name is part of the key, so a renamed action starts again at false and its old choice
  // stays behind unread.
  return settingsStore().value(QStringLiteral("history/view/") + name, false).toBool();
}

void saveViewChoice(const QString& name, bool chosen) {
  settingsStore().setValue(QStringLiteral("history/view/") + name, chosen);
}

}  // namespace history::settings
