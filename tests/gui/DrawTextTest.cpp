// The text-drawing stand-in: the two ellipsis kinds, then placement, prefixes and line
// breaks as drawn.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "platform/DrawText.h"

namespace {

using namespace platform;

// Every character 10 pixels wide, so widths read as character counts.
int tenPixelsPerCharacter(const QString& text) { return static_cast<int>(text.size()) * 10; }

struct EllipsisCase {
  const char* text;
  int widthInCharacters;
  const char* expected;
};

TEST(DrawText, PathEllipsisKeepsTheStartAndTheFileName) {
  const EllipsisCase cases[] = {
      {"/home/user/music/album/track.wav", 20, "/home/u.../track.wav"},
      {"C:\\Users\\Ann\\Music\\song.mp3", 18, "C:\\Use...\\song.mp3"},
      {"C:/data\\sub/file.flac", 16, "C:/.../file.flac"},             // either separator
      {"/a/bc.wav", 9, "/a/bc.wav"},                                  // fits exactly
      {"/a/b.wav", 100, "/a/b.wav"},                                  // fits
      {"averyveryverylongname.wav", 5, "averyveryverylongname.wav"},  // no folders to cut
      {"/music/averylongname.wav", 5, ".../averylongname.wav"},       // the name stays whole
      {"", 0, ""},
  };
  for (const EllipsisCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(
        pathEllipsis(QString::fromUtf8(c.text), c.widthInCharacters * 10, tenPixelsPerCharacter),
        QString::fromUtf8(c.expected));
  }
}

QFont testFont();

// Qt's elided text: the start of the text and the font's ellipsis, within the width; text
// that fits comes back whole; accelerator marks take no room when shown as such.
TEST(DrawText, EndEllipsisCutsTheEnd) {
  const QFontMetrics metrics(testFont());
  // Qt elides what its fractional width does not fit: a width is enough from its ceiling on.
  const auto fitting = [](const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(testFont()).horizontalAdvance(text)));
  };
  const QString text = QStringLiteral("/home/user/track.wav");
  const int whole = fitting(text);
  EXPECT_EQ(endEllipsis(text, whole, metrics, false), text);
  EXPECT_EQ(endEllipsis(text, whole + 50, metrics, false), text);
  for (const int width : {whole - 1, whole / 2, fitting(QStringLiteral("/h\u2026"))}) {
    SCOPED_TRACE(width);
    const QString cut = endEllipsis(text, width, metrics, false);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(text.startsWith(cut.chopped(1))) << cut.toStdString();
    EXPECT_GT(cut.size(), 1);
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
  }
  // "a&&b" shows as "a&b" when the marks are shown: it fits the width of "a&b".
  const QString marked = QStringLiteral("a&&b");
  EXPECT_EQ(endEllipsis(marked, fitting(QStringLiteral("a&b")), metrics, true), marked);
  EXPECT_TRUE(endEllipsis(marked, fitting(QStringLiteral("a&b")) - 1, metrics, true)
                  .endsWith(QChar(0x2026)));
}

// Draws text in black on white with whole-pixel ink and returns the ink's bounding box.
struct Drawn {
  QRect ink;
  int height;
};

QFont testFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(13);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

Drawn draw(const QString& text, QSize box, unsigned flags) {
  QImage image(box, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(testFont());
  painter.setPen(Qt::black);
  const int height = DrawTextExW(painter, text, QRect(QPoint(0, 0), box), flags);
  painter.end();
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != Qt::white) ink |= QRect(x, y, 1, 1);
    }
  }
  return {ink, height};
}

TEST(DrawText, VerticalPlacementAppliesToSingleLinesOnly) {
  const QSize box(120, 60);
  const int line = QFontMetrics(testFont()).height();
  struct Case {
    const char* what;
    unsigned flags;
    int lineTop;
  };
  const Case cases[] = {
      {"top", dt::kSingleLine, 0},
      {"centre", dt::kSingleLine | dt::kVerticalCentre, (60 - line) / 2},
      {"bottom", dt::kSingleLine | dt::kBottom, 60 - line},
      {"centre ignored with word break", dt::kWordBreak | dt::kVerticalCentre, 0},
      {"bottom ignored with word break", dt::kWordBreak | dt::kBottom, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn drawn = draw(QStringLiteral("Hg"), box, c.flags);
    ASSERT_FALSE(drawn.ink.isEmpty());
    EXPECT_GE(drawn.ink.top(), c.lineTop);
    EXPECT_LT(drawn.ink.bottom(), c.lineTop + line);
    EXPECT_EQ(drawn.height, line);
  }
}

TEST(DrawText, HorizontalAlignment) {
  const QSize box(200, 20);
  const Drawn left = draw(QStringLiteral("Wide"), box, dt::kSingleLine);
  const Drawn centre = draw(QStringLiteral("Wide"), box, dt::kSingleLine | dt::kCentre);
  const Drawn right = draw(QStringLiteral("Wide"), box, dt::kSingleLine | dt::kRight);
  EXPECT_LE(left.ink.left(), 2);
  EXPECT_NEAR(centre.ink.center().x(), 100, 3);
  EXPECT_GE(right.ink.right(), 197);
}

TEST(DrawText, AmpersandMarksAnAcceleratorUnlessNoPrefix) {
  const QSize box(200, 20);
  const Drawn marked = draw(QStringLiteral("&Ho"), box, dt::kSingleLine);
  const Drawn literal = draw(QStringLiteral("&Ho"), box, dt::kSingleLine | dt::kNoPrefix);
  const Drawn plain = draw(QStringLiteral("Ho"), box, dt::kSingleLine | dt::kNoPrefix);
  EXPECT_EQ(marked.ink.right(), plain.ink.right());       // no "&" drawn in front
  EXPECT_GT(marked.ink.bottom(), plain.ink.bottom());     // the "H" is underlined
  EXPECT_GT(literal.ink.width(), plain.ink.width() + 4);  // the "&" is drawn
}

TEST(DrawText, LineBreaksAndWordBreakMakeLines) {
  const int line = QFontMetrics(testFont()).height();
  EXPECT_EQ(draw(QStringLiteral("one\r\ntwo"), {200, 80}, 0).height, 2 * line);
  EXPECT_EQ(draw(QStringLiteral("one\r\ntwo"), {200, 80}, dt::kSingleLine).height, line);
  const int word = QFontMetrics(testFont()).horizontalAdvance(QStringLiteral("three"));
  EXPECT_EQ(draw(QStringLiteral("one two three"), {word + 2, 80}, dt::kWordBreak).height, 3 * line);
  EXPECT_EQ(draw(QStringLiteral("one two three"), {word + 2, 80}, 0).height, line);
}

TEST(DrawText, DrawingIsClippedToTheBox) {
  const Drawn drawn =
      draw(QStringLiteral("a very long line that does not fit"), {40, 20}, dt::kSingleLine);
  EXPECT_LE(drawn.ink.right(), 39);
}

}  // namespace
