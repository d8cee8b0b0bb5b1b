/*
 * Puts measured values, file facts and verdicts into the words a report prints. Values and times
 * go through the history window's own text functions with the C locale, while limits, gains and
 * the seconds in brackets use oneDecimal. What is not known becomes a dash or a phrase giving the
 * reason, so callers need not test for it first. Nothing here keeps state between calls.
 */
#include "report/ReportText.h"

#include <QLocale>
#include <cmath>

#include "ui/history/HistoryText.h"

namespace report {

namespace {

// One decimal; a value that rounds to zero shows as 0.0, never -0.0.
QString oneDecimal(double value) {
  // Below 0.05 in size a number has no digit left at one decimal, so -0.04 would print as "-0.0";
  // it is replaced by zero before formatting.
  return QString::number(std::fabs(value) < 0.05 ? 0.0 : value, 'f', 1);
}

QString channelsText(unsigned channels) {
  if (channels == 1) return QStringLiteral("mono");
  if (channels == 2) return QStringLiteral("stereo");
  return QStringLiteral("%1 channels").arg(channels);
}

// 44100 as "44.1 kHz", 48000 as "48 kHz".
QString rateText(unsigned hertz) {
  // Three decimals keep a rate exact to the hertz: 44100 gives "44.100", cut to "44.1". For 48000
  // the zeros go first, then the point that is left. That point also stops the loop, so 10000 ends
  // as "10" and not "1".
  QString kilohertz = QString::number(hertz / 1000.0, 'f', 3);
  while (kilohertz.endsWith(u'0')) kilohertz.chop(1);
  if (kilohertz.endsWith(u'.')) kilohertz.chop(1);
  return kilohertz + QStringLiteral(" kHz");
}

}  // namespace

QString valueText(double value, const char* unit) {
  // NaN has to be caught first: it fails the comparison below and would be passed on as if it were
  // a level.
  if (std::isnan(value)) return history::levelText(std::nullopt, unit, QLocale::c());
  return history::levelText(std::fabs(value) < 0.05 ? 0.0 : value, unit, QLocale::c());
}

QString durationText(double seconds) {
  // Written as a negation so that NaN, for which each comparison is false, gets the dash along
  // with negative lengths.
  if (!(seconds >= 0.0)) return QStringLiteral("\u2013");
  return history::pointerTimeText(seconds, QLocale::c()) + QStringLiteral(" (") +
         oneDecimal(seconds) + QStringLiteral(" s)");
}

QString sizeText(std::optional<std::uint64_t> bytes) {
  if (!bytes) return QStringLiteral("\u2013");
  // This locale is used for its thousands commas, which the C locale leaves out: 1234567 becomes
  // "1,234,567".
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QString exact = english.toString(static_cast<qulonglong>(*bytes)) +
                        (*bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  // Under 1000 bytes a rounded size would only repeat the exact count.
  if (*bytes < 1000) return exact;
  const QString shown =
      QLocale::c().formattedDataSize(static_cast<qint64>(*bytes), 1, QLocale::DataSizeSIFormat);
  return shown + QStringLiteral(" (") + exact + u')';
}

QString formatText(const FileFormat& format) {
  QStringList parts;
  // Each part is left out when its field is empty or zero, so a partly known format still reads as
  // a clean list.
  if (!format.codec.empty()) parts << QString::fromStdString(format.codec);
  if (format.sampleRate > 0) parts << rateText(format.sampleRate);
  if (format.channels > 0) parts << channelsText(format.channels);
  if (format.bitsPerSample > 0) {
    parts << QStringLiteral("%1-bit %2")
                 .arg(format.bitsPerSample)
                 .arg(format.floatSamples ? QStringLiteral("float") : QStringLiteral("integer"));
  }
  return parts.isEmpty() ? QStringLiteral("\u2013") : parts.join(QStringLiteral(", "));
}

QString verdictWord(const verdict::Verdict& verdict) {
  // The platform test comes first, so a preview keeps its word whatever its checks or pass hold.
  if (verdict.kind == verdict::Kind::Platform) return QStringLiteral("PREVIEW");
  if (verdict.checks.empty()) return QStringLiteral("NOTHING TO CHECK");
  // A pass with no value equals neither true nor false and falls through to the last return.
  if (verdict.pass == true) return QStringLiteral("PASS");
  if (verdict.pass == false) return QStringLiteral("FAIL");
  return QStringLiteral("NOT MEASURABLE");
}

QString checkWord(const verdict::Check& check) {
  // This asks whether there is a result at all; the result itself is read on the next line.
  if (!check.pass) return QStringLiteral("NOT MEASURABLE");
  return *check.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

QString limitText(const verdict::Check& check) {
  // The unit is handed over with its length, so it need not end in a null character.
  const QString unit =
      QString::fromUtf8(verdict::unitOf(check.quantity).data(),
                        static_cast<qsizetype>(verdict::unitOf(check.quantity).size()));
  QString text;
  if (check.min && check.max) {
    text = oneDecimal(*check.min) + QStringLiteral(" to ") + oneDecimal(*check.max);
  } else if (check.max) {
    text = QStringLiteral("at most ") + oneDecimal(*check.max);
  } else if (check.min) {
    text = QStringLiteral("at least ") + oneDecimal(*check.min);
  }
  // The unit follows once, after whichever bounds were written: -24 and -22 give "-24.0 to -22.0"
  // and then the unit.
  text += u' ' + unit;
  if (check.minDurationSeconds > 0.0) {
    text += QStringLiteral(" (programmes from ") + oneDecimal(check.minDurationSeconds) +
            QStringLiteral(" s)");
  }
  return text;
}

QString unmeasurableText(const verdict::Check& check) {
  switch (check.unmeasurable) {
    case verdict::Unmeasurable::TooShort:
      return QStringLiteral("the file is shorter than %1 s")
          .arg(oneDecimal(check.minDurationSeconds));
    case verdict::Unmeasurable::UnknownLength:
      return QStringLiteral("the file's length is unknown");
    case verdict::Unmeasurable::NoValue:
      return QStringLiteral("no value: silent, or too short to measure");
    case verdict::Unmeasurable::None: break;
  }
  return {};
}

QString platformText(const verdict::Verdict& verdict) {
  // An unknown rule is reported before the values are looked at, so it wins over a missing
  // loudness.
  if (verdict.rule == verdict::PlaybackRule::Unknown) {
    return QStringLiteral("gain unknown: whether this platform turns quiet files up was not found");
  }
  if (!verdict.gainDb || !verdict.playbackLufs) {
    return QStringLiteral("gain unknown: no integrated loudness to normalise by");
  }
  // Only a gain above zero needs a sign added, as a negative number brings its own minus: 4 reads
  // "+4.0", -3 reads "-3.0".
  const QString sign = *verdict.gainDb > 0.0 ? QStringLiteral("+") : QString();
  return QStringLiteral("gain %1%2 dB, plays at %3 LUFS")
      .arg(sign, oneDecimal(*verdict.gainDb), oneDecimal(*verdict.playbackLufs));
}

QString quantityCaption(verdict::Quantity quantity) {
  const std::string_view words = verdict::wordsOf(quantity);
  QString caption = QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
  // The test for empty guards the access to the first character.
  if (!caption.isEmpty()) caption[0] = caption[0].toUpper();
  return caption;
}

}  // namespace report
