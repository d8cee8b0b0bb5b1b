// The history view's texts: times on the axis and under the pointer, levels in the locale's
// decimal separator (as the window's six values), and the readout line. UI thread.
#pragma once

#include <QLocale>
#include <QString>
#include <optional>

#include "ui/history/HistoryFeed.h"

namespace history {

// An axis time, whole seconds: m:ss ("0:05", "12:30"); h:mm:ss ("0:30:00", "1:00:00") on the
// axis of a file an hour long or longer, so that all its labels read alike.
QString axisTimeText(double seconds, bool withHours);

// A time under the pointer, to the tenth below it: "0:05.3", "1:02:03.4" past an hour, in
// locale's decimal separator.
QString pointerTimeText(double seconds, const QLocale& locale);

// A level with one decimal and its unit ("-23.0 LUFS", "11.2 dB"), the decimal separator
// taken from locale; "–" when there is none.
QString levelText(std::optional<double> value, const char* unit, const QLocale& locale);

// The index of the entry drawn nearest to a time: entry i is drawn at the end of its window,
// (i + 1) steps from the start. Empty before the first entry's half step or when none lies
// there.
std::optional<std::size_t> entryNear(const HistoryFeed& feed, double seconds);

// What the readout adds to its default: the levels in LU relative to a target (LUFS), the
// true peak of the step.
struct ReadoutChoices {
  std::optional<double> relativeTo;
  bool truePeak = false;
};

// What lies under the pointer at seconds: the time, then the momentary and short-term level
// there, e.g. "0:05.0   Momentary -20.0 LUFS   Short-term -20.0 LUFS"; with choices, in LU from
// the target ("Momentary 3.0 LU") and with "   True peak -1.2 dBTP" after them.
QString readoutText(const HistoryFeed& feed, double seconds, const QLocale& locale,
                    ReadoutChoices choices = {});

}  // namespace history
