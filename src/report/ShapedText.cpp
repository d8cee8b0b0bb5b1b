/*
 * Shapes and wraps text once and draws it again from the results. draw and drawInRect take a
 * line's glyphs from shapedLine and pass them to drawRuns, which paints them at once or, between
 * startBatch and drawBatch, gathers them by look. fitted keeps a second cache for wrapped text.
 * Both caches hand out references into their tables, which hold only until the next call that may
 * add to or clear the same table.
 */
#include "report/ShapedText.h"

#include <QTextLayout>
#include <algorithm>

#include "report/TextLines.h"

namespace report {

const ShapedText::Shaped& ShapedText::shapedLine(const QString& text, const QFont& font) {
  const Line key{font, text};
  if (const auto found = runs_.constFind(key); found != runs_.constEnd()) return *found;
  // Emptied before the insertion, so the table does not grow past kMaxEntries and the new entry
  // survives.
  if (runs_.size() >= kMaxEntries) runs_.clear();
  QTextLayout layout(text, font, device_);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  Shaped shaped;
  if (line.isValid()) {
    line.setLineWidth(1e9);  // one line, however long
    // Raising the line by its ascent puts the baseline at y = 0, so a drawing only has to add its
    // own baseline point.
    line.setPosition(QPointF(0.0, -line.ascent()));
    shaped.ascent = line.ascent();
    shaped.descent = line.descent();
    shaped.advance = line.horizontalAdvance();
  }
  layout.endLayout();
  if (line.isValid()) shaped.runs = layout.glyphRuns();
  return *runs_.insert(key, shaped);
}

void ShapedText::draw(QPainter& painter, const QPointF& baseline, const QString& text,
                      const QFont& font) {
  if (text.isEmpty()) return;
  drawRuns(painter, baseline, shapedLine(text, font).runs);
}

bool ShapedText::drawInRect(QPainter& painter, const QRect& rect, int flags, const QString& text,
                            const QFont& font) {
  constexpr int kDrawnAlike =
      Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextDontClip | Qt::TextSingleLine;
  // Refused before anything is drawn, so the caller can still draw the text itself without
  // doubling it.
  if ((flags & ~kDrawnAlike) != 0 || (flags & Qt::TextDontClip) == 0 ||
      (flags & (Qt::AlignJustify | Qt::AlignAbsolute | Qt::AlignBaseline)) != 0 ||
      text.contains(u'\n') || text.contains(QChar::LineSeparator)) {
    return false;
  }
  if (text.isEmpty()) return true;
  const Shaped& line = shapedLine(text, font);
  // Placed as QPainter places one line in a rectangle: its height the line's ascent and
  // descent, its width its advance.
  qreal x = rect.x();
  // With neither flag set the line stays at the left edge. In a rectangle 100 wide, a line of
  // advance 40 starts 60 in when right-aligned and 30 in when centred.
  if (flags & Qt::AlignRight) {
    x += rect.width() - line.advance;
  } else if (flags & Qt::AlignHCenter) {
    x += (rect.width() - line.advance) / 2;
  }
  qreal y = rect.y();
  const qreal height = line.ascent + line.descent;
  if (flags & Qt::AlignBottom) {
    y += rect.height() - height;
  } else if (flags & Qt::AlignVCenter) {
    y += (rect.height() - height) / 2;
  }
  // y is the line's top so far, and glyphs hang from the baseline. With ascent 8 and descent 2 in
  // a height of 20, bottom alignment gives a top of 10 and a baseline of 18.
  drawRuns(painter, QPointF(x, y + line.ascent), line.runs);
  return true;
}

void ShapedText::drawRuns(QPainter& painter, const QPointF& baseline,
                          const QList<QGlyphRun>& runs) {
  // A clipped painter draws at once because a batch remembers the transformation and colour but no
  // clip.
  if (!batching_ || painter.hasClipping()) {
    for (const QGlyphRun& run : runs) painter.drawGlyphRun(baseline, run);
    return;
  }
  const QTransform& transform = painter.worldTransform();
  const QColor colour = painter.pen().color();
  for (const QGlyphRun& run : runs) {
    // All four must match, since one glyph run is later drawn with a single transformation, pen,
    // font and set of flags.
    auto alike = std::find_if(batch_.begin(), batch_.end(), [&](const Batched& batched) {
      return batched.colour == colour && batched.transform == transform &&
             batched.font == run.rawFont() && batched.flags == run.flags();
    });
    if (alike == batch_.end()) {
      batch_.push_back({transform, colour, run.rawFont(), run.flags(), {}, {}});
      alike = batch_.end() - 1;
    }
    alike->glyphs += run.glyphIndexes();
    // The baseline is folded into each position so that lines from different places can share a
    // run: (5, 0) on a baseline at (20, 100) is kept as (25, 100).
    for (const QPointF& position : run.positions()) alike->positions.push_back(position + baseline);
  }
}

void ShapedText::startBatch() {
  batching_ = true;
  batch_.clear();
}

void ShapedText::drawBatch(QPainter& painter) {
  batching_ = false;
  painter.save();
  for (const Batched& batched : batch_) {
    QGlyphRun run;
    run.setRawFont(batched.font);
    run.setFlags(batched.flags);
    run.setGlyphIndexes(batched.glyphs);
    run.setPositions(batched.positions);
    // Replaces the painter's transformation instead of adding to it, as the positions were stored
    // in the units of the one in force when the line was drawn.
    painter.setWorldTransform(batched.transform);
    painter.setPen(batched.colour);
    painter.drawGlyphRun(QPointF(0.0, 0.0), run);
  }
  painter.restore();
  batch_.clear();
}

const QStringList& ShapedText::fitted(const QString& text, const QFont& font, qreal width,
                                      int maxLines) {
  // Width and line count belong to the key because the same text breaks differently under others.
  const Line key{font, text, width, maxLines};
  if (const auto found = fitted_.constFind(key); found != fitted_.constEnd()) return *found;
  if (fitted_.size() >= kMaxEntries) fitted_.clear();
  return *fitted_.insert(key, fittedLines(text, font, device_, width, maxLines));
}

}  // namespace report
