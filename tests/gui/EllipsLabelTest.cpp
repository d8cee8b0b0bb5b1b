// The ellipsis label: the text-drawing flags it builds from its settings, redraws only on a
// real change, its version, and the embossed look when disabled.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMetaProperty>
#include <QPainter>

#include "controls/EllipsLabel.h"
#include "platform/DrawText.h"

namespace {

using namespace platform;

struct FlagCase {
  Qt::Alignment alignment;
  bool wordWrap;
  TEllipsType ellipsType;
  bool showAccelChar;
  Qt::LayoutDirection direction;
  unsigned expected;
};

const FlagCase kFlagCases[] = {
    {Qt::AlignLeft | Qt::AlignTop, false, TEllipsLabel::etNone, true, Qt::LeftToRight,
     dt::kSingleLine},
    {Qt::AlignRight | Qt::AlignTop, false, TEllipsLabel::etNone, true, Qt::LeftToRight,
     dt::kRight | dt::kSingleLine},
    {Qt::AlignCenter, false, TEllipsLabel::etEndEllips, true, Qt::LeftToRight,
     dt::kCentre | dt::kVerticalCentre | dt::kSingleLine | dt::kEndEllipsis},
    {Qt::AlignLeft | Qt::AlignBottom, true, TEllipsLabel::etPathEllips, false, Qt::LeftToRight,
     dt::kBottom | dt::kWordBreak | dt::kPathEllipsis | dt::kNoPrefix},
    // Right-to-left: left and right swap, centre stays, and the text reads right to left.
    {Qt::AlignLeft | Qt::AlignTop, false, TEllipsLabel::etNone, true, Qt::RightToLeft,
     dt::kRight | dt::kSingleLine | dt::kRtlReading},
    {Qt::AlignRight | Qt::AlignTop, false, TEllipsLabel::etNone, true, Qt::RightToLeft,
     dt::kSingleLine | dt::kRtlReading},
    {Qt::AlignHCenter | Qt::AlignTop, false, TEllipsLabel::etNone, true, Qt::RightToLeft,
     dt::kCentre | dt::kSingleLine | dt::kRtlReading},
};

TEST(EllipsLabel, DrawTextFlagsFollowTheSettings) {
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(testing::Message() << "expected 0x" << std::hex << c.expected);
    TEllipsLabel label;
    label.setAlignment(c.alignment);
    label.setWordWrap(c.wordWrap);
    label.setEllipsType(c.ellipsType);
    label.setShowAccelChar(c.showAccelChar);
    label.setLayoutDirection(c.direction);
    EXPECT_EQ(label.DrawTextFlags(), c.expected);
  }
}

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(EllipsLabel, SettingEllipsTypeRedrawsOnlyOnAChange) {
  TEllipsLabel label;
  EXPECT_EQ(label.EllipsType(), TEllipsLabel::etNone);
  label.setText(QStringLiteral("/a/rather/long/path/to/some/file.wav"));
  label.show();
  QCoreApplication::processEvents();
  PaintCounter counter;
  label.installEventFilter(&counter);

  label.setEllipsType(TEllipsLabel::etNone);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);

  label.setEllipsType(TEllipsLabel::etPathEllips);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(label.EllipsType(), TEllipsLabel::etPathEllips);
}

class NumberedLabel : public TEllipsLabel {
 protected:
  std::uint32_t GetVersionNumber() const override { return 0x0A0B0C0D; }
};

TEST(EllipsLabel, VersionReadsTheVersionNumberAndIgnoresWrites) {
  TEllipsLabel label;
  EXPECT_EQ(label.Version(), "1.0.0.0");
  EXPECT_TRUE(label.setProperty("Version", QStringLiteral("9.9.9.9")));
  EXPECT_EQ(label.property("Version").toString(), "1.0.0.0");
  EXPECT_EQ(NumberedLabel().Version(), "10.11.12.13");
}

TEST(EllipsLabel, EllipsTypeIsAStoredPropertyWithItsNames) {
  TEllipsLabel label;
  EXPECT_TRUE(label.setProperty("EllipsType", QStringLiteral("etEndEllips")));
  EXPECT_EQ(label.EllipsType(), TEllipsLabel::etEndEllips);
  const QMetaProperty property =
      label.metaObject()->property(label.metaObject()->indexOfProperty("EllipsType"));
  EXPECT_TRUE(property.isStored());
}

QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  widget.render(&image);
  return image;
}

bool contains(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

TEST(EllipsLabel, DisabledLabelIsEmbossedInTheEdgeColours) {
  TEllipsLabel label;
  QFont font = label.font();
  font.setPixelSize(20);
  font.setStyleStrategy(QFont::NoAntialias);  // whole-pixel ink, exact colours
  label.setFont(font);
  label.setText(QStringLiteral("IIII"));
  label.resize(120, 30);
  QPalette palette = label.palette();
  palette.setColor(QPalette::Light, QColor(250, 10, 10));
  palette.setColor(QPalette::Dark, QColor(10, 10, 250));
  palette.setColor(QPalette::WindowText, QColor(10, 250, 10));
  label.setPalette(palette);

  const QImage enabled = render(label);
  EXPECT_TRUE(contains(enabled, QColor(10, 250, 10)));
  EXPECT_FALSE(contains(enabled, QColor(250, 10, 10)));

  label.setEnabled(false);
  const QImage disabled = render(label);
  EXPECT_TRUE(contains(disabled, QColor(250, 10, 10)));
  EXPECT_TRUE(contains(disabled, QColor(10, 10, 250)));
  EXPECT_FALSE(contains(disabled, QColor(10, 250, 10)));
}

TEST(EllipsLabel, PaintsThePathShortenedInItsBox) {
  const QString path = QStringLiteral("/home/someone/music/albums/a long album name/track.wav");
  TEllipsLabel label;
  label.setText(path);
  label.setEllipsType(TEllipsLabel::etPathEllips);
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.resize(150, 16);
  const QImage painted = render(label);

  // The same box drawn by hand with the shortened text, without the ellipsis flag.
  QImage expected(label.size(), QImage::Format_RGB32);
  expected.fill(label.palette().color(QPalette::Window));
  QPainter painter(&expected);
  painter.setFont(label.font());
  painter.setPen(label.palette().color(QPalette::WindowText));
  const QFontMetrics metrics(label.font());
  const QString shortened = pathEllipsis(
      path, label.width(), [&](const QString& text) { return metrics.horizontalAdvance(text); });
  EXPECT_TRUE(shortened.endsWith(QStringLiteral(".../track.wav")));
  EXPECT_TRUE(shortened.startsWith(QStringLiteral("/home/")));
  DrawTextExW(painter, shortened, label.rect(), dt::kSingleLine);
  painter.end();
  EXPECT_EQ(painted, expected);
}

}  // namespace
