// Text laid out once for all the pages of a report: a report draws the same captions,
// headings and numbers on every page, and shaping them (HarfBuzz, through Qt's text engine)
// and breaking them into lines again for each page took a fifth of a page's processor time.
// A line drawn from its glyph runs places the same glyphs where QPainter::drawText places
// them, and the PDF writer embeds them and maps them to text the same way, so the page
// reads and searches as before. Each cache is bounded: past kMaxEntries distinct entries it
// starts again. One thread: the painter's.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace report {

class ShapedText {
 public:
  // device: the one the text is laid out for and drawn on; it outlives this.
  explicit ShapedText(QPaintDevice* device) : device_(device) {}

  // Draws text (one line, no line break) in font with its baseline's left end at baseline,
  // in painter's pen, as painter.drawText(baseline, text) draws it.
  void draw(QPainter& painter, const QPointF& baseline, const QString& text, const QFont& font);

  // fittedLines(text, font, device, width, maxLines) (TextLines.h), width in the device's
  // units.
  const QStringList& fitted(const QString& text, const QFont& font, qreal width, int maxLines);

 private:
  static constexpr qsizetype kMaxEntries = 4096;

  struct Line {
    QFont font;
    QString text;
    qreal width = 0.0;  // 0 for a line drawn whole
    int maxLines = 1;
    bool operator==(const Line&) const = default;
    friend size_t qHash(const Line& line, size_t seed) {
      return qHashMulti(seed, line.font, line.text, line.width, line.maxLines);
    }
  };

  // The glyph runs of text in font, their baseline at y = 0 and their left end at x = 0.
  const QList<QGlyphRun>& runsOf(const QString& text, const QFont& font);

  QPaintDevice* device_;
  QHash<Line, QList<QGlyphRun>> runs_;
  QHash<Line, QStringList> fitted_;
};

}  // namespace report
