#include "ui/history/HistoryText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/LoudnessFormat.h"

namespace history {

namespace {

QString twoDigits(std::int64_t value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// h:mm:ss or m:ss of whole seconds.
QString clockText(std::int64_t seconds, bool withHours) {
  if (withHours) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
  }
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
}

}  // namespace

QString axisTimeText(double seconds, bool withHours) {
  const auto whole = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0) + 1e-9));
  return clockText(whole, withHours);
}

QString pointerTimeText(double seconds, const QLocale& locale) {
  const auto tenths = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0) * 10 + 1e-6));
  const std::int64_t whole = tenths / 10;
  return clockText(whole, whole >= 3600) + locale.decimalPoint() + QString::number(tenths % 10);
}

QString levelText(std::optional<double> value, const char* unit, const QLocale& locale) {
  if (!value) return QStringLiteral("\u2013");
  const std::string number =
      loudness::formatOneDecimal(static_cast<float>(*value), locale.decimalPoint().toStdString());
  return QString::fromStdString(number) + u' ' + QLatin1String(unit);
}

std::optional<std::size_t> entryNear(const HistoryFeed& feed, double seconds) {
  const std::size_t count = std::max(feed.momentary.size(), feed.shortTerm.size());
  if (count == 0 || !(feed.stepSeconds > 0.0) || !(seconds >= 0.0)) return std::nullopt;
  const double steps = std::round(seconds / feed.stepSeconds);
  if (steps < 1.0) return std::nullopt;
  return static_cast<std::size_t>(std::min(steps, static_cast<double>(count))) - 1;
}

QString readoutText(const HistoryFeed& feed, double seconds, const QLocale& locale,
                    ReadoutChoices choices) {
  std::optional<double> momentary;
  std::optional<double> shortTerm;
  std::optional<double> truePeak;
  const auto entry = entryNear(feed, seconds);
  if (entry) {
    if (*entry < feed.momentary.size()) momentary = feed.momentary[*entry];
    if (*entry < feed.shortTerm.size()) shortTerm = feed.shortTerm[*entry];
    if (*entry < feed.truePeak.size()) truePeak = feed.truePeak[*entry];
  }
  const char* unit = "LUFS";
  if (choices.relativeTo) {
    unit = "LU";
    if (momentary) *momentary -= *choices.relativeTo;
    if (shortTerm) *shortTerm -= *choices.relativeTo;
  }
  QString text = QStringLiteral("%1   Momentary %2   Short-term %3")
                     .arg(pointerTimeText(seconds, locale), levelText(momentary, unit, locale),
                          levelText(shortTerm, unit, locale));
  if (choices.truePeak && !feed.truePeak.empty()) {
    text += QStringLiteral("   True peak ") + levelText(truePeak, "dBTP", locale);
  }
  return text;
}

}  // namespace history
