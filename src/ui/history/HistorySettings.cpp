#include "ui/history/HistorySettings.h"

#include <QSettings>
#include <cmath>

namespace history::settings {

namespace {

constexpr double kDefaultTarget = -23.0;  // LUFS, EBU R 128
const auto kTargetKey = QStringLiteral("history/targetLufs");
const auto kGeometryKey = QStringLiteral("history/geometry");

// Named here rather than through the application's names, so the window and its tests agree
// whatever the program sets.
QSettings Store() { return QSettings(QStringLiteral("Vellacor"), QStringLiteral("Vellacor")); }

}  // namespace

double LoadTarget() {
  bool isNumber = false;
  const double lufs = Store().value(kTargetKey).toDouble(&isNumber);
  return isNumber && std::isfinite(lufs) ? lufs : kDefaultTarget;
}

void SaveTarget(double lufs) { Store().setValue(kTargetKey, lufs); }

QByteArray LoadGeometry() { return Store().value(kGeometryKey).toByteArray(); }

void SaveGeometry(const QByteArray& geometry) { Store().setValue(kGeometryKey, geometry); }

}  // namespace history::settings
