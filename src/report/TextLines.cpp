/*
 * Breaks text into lines for a given width and line limit. fittedLines splits it at line breaks
 * and gives each paragraph the lines still left; paragraphLines wraps one paragraph and squeezes
 * what remains into its last line.
 */
#include "report/TextLines.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace report {

namespace {

// One paragraph (no line break in it) into at most maxLines lines.
QStringList paragraphLines(const QString& text, const QFont& font, QPaintDevice* device,
                           qreal width, int maxLines) {
  QTextLayout layout(text, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  int restStart = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // The last permitted line is not taken as wrapped: everything from its start goes to the
    // elision below. With maxLines at 1 that is the whole text.
    if (lines.size() == maxLines - 1) {
      restStart = line.textStart();
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
    restStart = line.textStart() + line.textLength();
  }
  layout.endLayout();
  const QString rest = text.mid(restStart).trimmed();
  // Empty when the loop ran out of text. A rest that fits the width comes back from elidedText
  // unchanged.
  if (!rest.isEmpty()) {
    const QFontMetricsF metrics(font, device);
    lines << metrics.elidedText(rest, Qt::ElideMiddle, width);
  }
  // An empty paragraph still takes one line, which keeps blank lines in the text.
  if (lines.isEmpty()) lines << QString();
  return lines;
}

}  // namespace

QStringList fittedLines(const QString& text, const QFont& font, QPaintDevice* device, qreal width,
                        int maxLines) {
  maxLines = std::max(maxLines, 1);
  QStringList lines;
  for (const QString& paragraph : text.split(u'\n')) {
    // With a limit of 3 and two lines used, the next paragraph gets one.
    const int left = maxLines - static_cast<int>(lines.size());
    if (left <= 0) break;
    lines << paragraphLines(paragraph, font, device, width, left);
  }
  return lines;
}

}  // namespace report
