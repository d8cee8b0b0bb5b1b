// Text laid out once for all the pages of a report: a report draws the same captions,
// headings and numbers on every page, and shaping them (HarfBuzz, through Qt's text engine)
// and breaking them into lines again for each page took a fifth of a page's processor time.
// A line drawn from its glyph runs places the same glyphs where QPainter::drawText places
// them, and the PDF writer embeds them and maps them to text the same way, so the page
// reads and searches as before. Each cache is bounded: past kMaxEntries distinct entries it
// starts again. One thread: the painter's.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <vector>

namespace report {

class ShapedText {
 public:
  // device: the one the text is laid out for and drawn on; it outlives this.
  explicit ShapedText(QPaintDevice* device) : device_(device) {}

  // Draws text (one line, no line break) in font with its baseline's left end at baseline,
  // in painter's pen, as painter.drawText(baseline, text) draws it.
  void draw(QPainter& painter, const QPointF& baseline, const QString& text, const QFont& font);

  // Draws text (one line) in font within rect as painter.drawText(rect, flags, text) draws it
  // for flags of an alignment and Qt::TextDontClip (Qt::TextSingleLine too), and returns
  // true; false, having drawn nothing, for other flags or a line break in text.
  bool drawInRect(QPainter& painter, const QRect& rect, int flags, const QString& text,
                  const QFont& font);

  // From now until drawBatch, the lines drawn where the painter clips nothing are kept and
  // drawn by drawBatch, together: Qt's PDF writer writes each drawing of text with a graphics
  // state and text object of its own, a page's hundred of them more than its glyphs cost.
  // Text is drawn over whatever else the page holds, never under it.
  void startBatch();
  // Draws the lines kept since startBatch, those of one font, colour and transformation as
  // one run of glyphs, each glyph where it would have been drawn, and stops keeping them.
  void drawBatch(QPainter& painter);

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

  // A line's glyph runs, their baseline at y = 0 and their left end at x = 0, and its
  // metrics, in the device's units.
  struct Shaped {
    QList<QGlyphRun> runs;
    qreal ascent = 0.0;
    qreal descent = 0.0;
    qreal advance = 0.0;
  };
  const Shaped& shapedLine(const QString& text, const QFont& font);
  // Draws runs with their baselines' left end at baseline, now or with the batch.
  void drawRuns(QPainter& painter, const QPointF& baseline, const QList<QGlyphRun>& runs);

  // The glyphs of a batch drawn alike, gathered into one run when the batch is drawn: their
  // positions in the painter's units under transform.
  struct Batched {
    QTransform transform;
    QColor colour;
    QRawFont font;
    QGlyphRun::GlyphRunFlags flags;
    QList<quint32> glyphs;
    QList<QPointF> positions;
  };

  QPaintDevice* device_;
  QHash<Line, Shaped> runs_;
  QHash<Line, QStringList> fitted_;
  bool batching_ = false;
  std::vector<Batched> batch_;  // in the order first met
};

}  // namespace report
