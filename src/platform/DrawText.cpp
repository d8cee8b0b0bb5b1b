#include "platform/DrawText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringList>

namespace platform {

namespace {

const QString kEllipsis = QStringLiteral("...");

// The characters shown when "&" marks accelerators: "&&" shows one "&", a single "&" none.
QString withoutAcceleratorMarks(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (++i == text.size()) break;  // a trailing mark shows nothing
    }
    shown += text[i];
  }
  return shown;
}

QStringList wrapWords(const QString& line, int width, const TextWidth& measure) {
  QStringList lines;
  QString current;
  for (const QString& word : line.split(u' ')) {
    const QString candidate = current.isEmpty() ? word : current + u' ' + word;
    if (!current.isEmpty() && measure(candidate) > width) {
      lines << current;
      current = word;
    } else {
      current = candidate;
    }
  }
  lines << current;
  return lines;
}

QStringList layoutLines(const QString& text, unsigned flags, int width, const TextWidth& measure) {
  if (flags & dt::kSingleLine) return {text};
  QString normalised = text;
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  QStringList lines;
  for (const QString& line : normalised.split(u'\n')) {
    if (flags & dt::kWordBreak) {
      lines << wrapWords(line, width, measure);
    } else {
      lines << line;
    }
  }
  return lines;
}

}  // namespace

QString pathEllipsis(const QString& text, int width, const TextWidth& measure) {
  if (measure(text) <= width) return text;
  const qsizetype lastSeparator = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
  if (lastSeparator < 0) return text;
  const QString fileName = text.mid(lastSeparator);  // keeps its leading separator
  QString folders = text.left(lastSeparator);
  while (!folders.isEmpty() && measure(folders + kEllipsis + fileName) > width) folders.chop(1);
  return folders + kEllipsis + fileName;
}

QString endEllipsis(const QString& text, int width, const QFontMetrics& metrics,
                    bool showAccelerators) {
  return metrics.elidedText(text, Qt::ElideRight, width,
                            showAccelerators ? Qt::TextShowMnemonic : 0);
}

int DrawTextExW(QPainter& painter, const QString& text, const QRect& rect, unsigned flags) {
  const bool showAccelerators = (flags & dt::kNoPrefix) == 0;
  const QFontMetrics metrics(painter.font());
  const TextWidth measure = [&](const QString& piece) {
    return metrics.horizontalAdvance(showAccelerators ? withoutAcceleratorMarks(piece) : piece);
  };

  QStringList lines = layoutLines(text, flags, rect.width(), measure);
  for (QString& line : lines) {
    if (flags & dt::kPathEllipsis) {
      line = pathEllipsis(line, rect.width(), measure);
    } else if (flags & dt::kEndEllipsis) {
      line = endEllipsis(line, rect.width(), metrics, showAccelerators);
    }
  }

  const int lineHeight = metrics.height();
  const int textHeight = lineHeight * static_cast<int>(lines.size());
  int top = rect.top();
  if (flags & dt::kSingleLine) {
    if (flags & dt::kBottom) {
      top = rect.bottom() + 1 - lineHeight;
    } else if (flags & dt::kVerticalCentre) {
      top = rect.top() + (rect.height() - lineHeight) / 2;
    }
  }

  Qt::Alignment horizontal = Qt::AlignLeft;
  if (flags & dt::kRight) {
    horizontal = Qt::AlignRight;
  } else if (flags & dt::kCentre) {
    horizontal = Qt::AlignHCenter;
  }
  const int qtFlags = static_cast<int>(Qt::AlignAbsolute | horizontal | Qt::AlignTop) |
                      Qt::TextSingleLine | Qt::TextDontClip |
                      (showAccelerators ? Qt::TextShowMnemonic : 0);

  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  painter.setLayoutDirection((flags & dt::kRtlReading) ? Qt::RightToLeft : Qt::LeftToRight);
  for (const QString& line : lines) {
    painter.drawText(QRect(rect.left(), top, rect.width(), lineHeight), qtFlags, line);
    top += lineHeight;
  }
  painter.restore();
  return textHeight;
}

}  // namespace platform
