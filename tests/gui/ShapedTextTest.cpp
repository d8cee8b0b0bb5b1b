// The report's lines of text drawn from glyph runs shaped once (report::ShapedText): the
// same pixels as QPainter::drawText draws for the same line, font and baseline, whether the
// line is met for the first time or again, in a face of its own or one that falls back to
// another for some of its characters.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <functional>

#include "report/ShapedText.h"

namespace {

QFont Face(qreal points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QImage Drawn(const std::function<void(QPainter&)>& draw) {
  QImage image(420, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(QColor(0, 60, 110));
  draw(painter);
  return image;
}

TEST(ShapedText, DrawsTheLinesDrawTextDraws) {
  const struct {
    QString text;
    QFont font;
  } lines[] = {
      {QStringLiteral("Loudness range"), Face(7.5, false)},
      {QStringLiteral("-23.0 LUFS"), Face(13.0, true)},
      // A middle dot and an en dash, which the face may take from another.
      {QStringLiteral("2027-01-01 12:00 UTC  \u00b7  Vellacor 0 \u2013 AVAWAy"), Face(9.0, false)},
      {QStringLiteral("episode\u2026final mix.wav"), Face(15.0, true)},
  };
  QImage device(1, 1, QImage::Format_RGB32);
  report::ShapedText shaped(&device);
  const QPointF baseline(6.25, 27.5);
  for (const auto& line : lines) {
    const QImage expected = Drawn([&](QPainter& painter) {
      painter.setFont(line.font);
      painter.drawText(baseline, line.text);
    });
    for (const char* time : {"first", "again"}) {
      const QImage image =
          Drawn([&](QPainter& painter) { shaped.draw(painter, baseline, line.text, line.font); });
      EXPECT_EQ(image, expected) << qPrintable(line.text) << ", drawn " << time;
    }
  }
}

TEST(ShapedText, AnEmptyLineDrawsNothing) {
  QImage device(1, 1, QImage::Format_RGB32);
  report::ShapedText shaped(&device);
  const QImage blank = Drawn([](QPainter&) {});
  EXPECT_EQ(Drawn([&](QPainter& painter) {
              shaped.draw(painter, QPointF(4, 20), QString(), Face(9.0, false));
            }),
            blank);
}

}  // namespace
