#include "report/ShapedText.h"

#include <QTextLayout>

#include "report/TextLines.h"

namespace report {

const QList<QGlyphRun>& ShapedText::runsOf(const QString& text, const QFont& font) {
  const Line key{font, text};
  if (const auto found = runs_.constFind(key); found != runs_.constEnd()) return *found;
  if (runs_.size() >= kMaxEntries) runs_.clear();
  QTextLayout layout(text, font, device_);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLineWidth(1e9);  // one line, however long
    line.setPosition(QPointF(0.0, -line.ascent()));
  }
  layout.endLayout();
  return *runs_.insert(key, line.isValid() ? layout.glyphRuns() : QList<QGlyphRun>());
}

void ShapedText::draw(QPainter& painter, const QPointF& baseline, const QString& text,
                      const QFont& font) {
  if (text.isEmpty()) return;
  for (const QGlyphRun& run : runsOf(text, font)) painter.drawGlyphRun(baseline, run);
}

const QStringList& ShapedText::fitted(const QString& text, const QFont& font, qreal width,
                                      int maxLines) {
  const Line key{font, text, width, maxLines};
  if (const auto found = fitted_.constFind(key); found != fitted_.constEnd()) return *found;
  if (fitted_.size() >= kMaxEntries) fitted_.clear();
  return *fitted_.insert(key, fittedLines(text, font, device_, width, maxLines));
}

}  // namespace report
