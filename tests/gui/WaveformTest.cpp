// The waveform display, pixel by pixel: the lime columns and the gap row, the play line with
// its m:ss time and the shift near the window's edge, the tick and the paint.
#include <gtest/gtest.h>

#include <QPainter>
#include <string>

#include "AudioFixtures.h"
#include "FormTestSupport.h"
#include "StreamFixtures.h"

namespace {

constexpr int kRate = 48000;
constexpr QWORD kBytesPerSecond = kRate * 2 * 2;  // 16-bit stereo
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

class Waveform : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    ASSERT_EQ(created_.form->PB->size(), QSize(345, 105));
    ASSERT_EQ(created_.form->width(), 394);
    created_.form->Timer1->stop();  // the test ticks by hand
    // A play channel whose byte rate turns positions into seconds.
    const auto path = dir_ / "second.wav";
    fixtures::writeWav(path, {kRate, 2, kRate, fixtures::sine(440.0, kRate, 0.5)});
    PlayChannel = fixtures::openStream(path, BASS_UNICODE);
    ASSERT_NE(PlayChannel.load(), 0u);
  }

  TForm1& form() { return *created_.form; }

  CreatedForm created_;
  fixtures::TempDir dir_;
};

// Rows of one column that a level lights, inclusive; top > bottom means none. The middle
// (half) is row 52; row 53 is the gap; the bitmap's rows are 0..104.
struct Rows {
  int top;
  int bottom;
  bool has(int y) const { return y >= top && y <= bottom; }
};

struct ColumnCase {
  std::int16_t value;
  Rows left;   // drawn upward from row 52 for a positive value
  Rows right;  // drawn downward from row 54 for a positive value
};

const ColumnCase kColumnCases[] = {
    {0, {1, 0}, {1, 0}},
    {630, {1, 0}, {1, 0}},      // 0.9998 of a pixel: truncated to nothing
    {631, {52, 52}, {54, 54}},  // one pixel
    {16384, {27, 52}, {54, 79}},
    {32767, {2, 52}, {54, 104}},  // what a full-scale level is stored as
    // A negative column (as a full-scale level used to be stored) points the other way.
    {-32768, {52, 103}, {3, 54}},
};

TEST_F(Waveform, ColumnsAreLimeAboveAndBelowTheMiddleOnBlack) {
  constexpr int kCases = std::size(kColumnCases);
  // Left and right take different cases in each column, so every pairing appears.
  for (std::size_t x = 0; x < ColumnCount; ++x) {
    LeftPeakColumns[x] = kColumnCases[x % kCases].value;
    RightPeakColumns[x] = kColumnCases[(x / kCases) % kCases].value;
  }
  form().PaintWaveform();
  const QImage& bitmap = *WaveBitmap;
  for (int x = 0; x < bitmap.width(); ++x) {
    const ColumnCase& left = kColumnCases[x % kCases];
    const ColumnCase& right = kColumnCases[(x / kCases) % kCases];
    for (int y = 0; y < bitmap.height(); ++y) {
      const bool lit = left.left.has(y) || right.right.has(y);
      ASSERT_EQ(bitmap.pixel(x, y), lit ? kLime : kBlack)
          << "x " << x << " y " << y << " left " << left.value << " right " << right.value;
    }
  }
}

TEST_F(Waveform, TheGapRowIsNeverDrawnForStoredLevels) {
  for (std::size_t x = 0; x < ColumnCount; ++x) {
    LeftPeakColumns[x] = static_cast<std::int16_t>(x * 95);  // 0 .. 32680
    RightPeakColumns[x] = 32767;
  }
  form().PaintWaveform();
  for (int x = 0; x < WaveBitmap->width(); ++x) ASSERT_EQ(WaveBitmap->pixel(x, 53), kBlack) << x;
}

// The time text as the marker should write it: bold, in the window's font, top-left corner
// at (left, top), on black.
QImage TextAlone(const QFont& windowFont, const QString& text, int left, int top, QColor colour) {
  QImage image(345, 105, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  QFont bold = windowFont;
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(colour);
  painter.drawText(QPoint(left, top + QFontMetrics(bold).ascent()), text);
  return image;
}

struct MarkerCase {
  int seconds;
  QString text;
  int y;
  QColor colour;
};

TEST_F(Waveform, MarkerDrawsTheLineAndTheTimeAtThePosition) {
  const MarkerCase cases[] = {
      {5, "0:05", 0, Qt::white}, {65, "1:05", 0, Qt::white}, {600, "10:00", 40, QColor(255, 0, 0)}};
  constexpr int kX = 100;
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QWORD position = c.seconds * kBytesPerSecond;
    BytesPerColumn = static_cast<DWORD>(position / kX);
    WaveBitmap->fill(Qt::black);
    form().DrawPositionMarker(static_cast<std::int64_t>(position), c.y, c.colour);

    QImage expected = TextAlone(form().font(), c.text, kX + 2, c.y, c.colour);
    for (int y = 0; y < expected.height(); ++y) expected.setPixel(kX, y, c.colour.rgb());
    EXPECT_EQ(*WaveBitmap, expected);
    // ...and the text is told apart from its neighbours and from a regular weight.
    EXPECT_NE(*WaveBitmap, [&] {
      QImage other = TextAlone(form().font(), c.text + "0", kX + 2, c.y, c.colour);
      for (int y = 0; y < other.height(); ++y) other.setPixel(kX, y, c.colour.rgb());
      return other;
    }());
  }
}

TEST_F(Waveform, TheTextMovesLeftBy40PixelsOnceTheLinePassesTheWindowWidthLess20) {
  // The test is the window's client width (394) less 20, not the display's: the line at
  // 374 or beyond is already off the 345-pixel bitmap.
  BytesPerColumn = 1000;
  const QString text = "0:01";
  struct EdgeCase {
    int x;
    int textLeft;  // where the text's left edge should be
  };
  for (const EdgeCase& c :
       {EdgeCase{344, 346}, EdgeCase{374, 376}, EdgeCase{375, 337}, EdgeCase{380, 342}}) {
    SCOPED_TRACE(c.x);
    const std::int64_t position = static_cast<std::int64_t>(c.x) * BytesPerColumn;
    ASSERT_EQ(static_cast<int>(BASS_ChannelBytes2Seconds(PlayChannel, position)), 1);
    WaveBitmap->fill(Qt::black);
    form().DrawPositionMarker(position, 0, Qt::white);
    QImage expected = TextAlone(form().font(), text, c.textLeft, 0, Qt::white);
    if (c.x < 345) {
      for (int y = 0; y < expected.height(); ++y) expected.setPixel(c.x, y, kWhite);
    }
    EXPECT_EQ(*WaveBitmap, expected);
  }
  // The shifted text is really on the bitmap, the unshifted one is not.
  WaveBitmap->fill(Qt::black);
  form().DrawPositionMarker(375 * 1000, 0, Qt::white);
  EXPECT_NE(*WaveBitmap, TextAlone(form().font(), "", 0, 0, Qt::white));
}

TEST_F(Waveform, TheTickDrawsColumnsAndMarkerAndThePaintCopiesThem) {
  for (std::size_t x = 0; x < ColumnCount; ++x) LeftPeakColumns[x] = 16384;
  BytesPerColumn = static_cast<DWORD>(kBytesPerSecond / 100);  // 10 ms per column
  ASSERT_TRUE(BASS_ChannelSetPosition(PlayChannel, kBytesPerSecond / 2, BASS_POS_BYTE));

  form().Timer1Timer();

  const QImage& bitmap = *WaveBitmap;
  EXPECT_EQ(bitmap.pixel(10, 30), kLime);
  EXPECT_EQ(bitmap.pixel(10, 60), kBlack) << "no right channel";
  for (int y = 0; y < bitmap.height(); ++y) ASSERT_EQ(bitmap.pixel(50, y), kWhite) << y;
  const QImage shown = form().PB->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, bitmap);
}

TEST_F(Waveform, WithNoBytesPerColumnTheDisplayIsBlack) {
  WaveBitmap->fill(Qt::white);  // whatever an earlier file left
  BytesPerColumn = 0;
  form().Timer1Timer();
  const QImage shown = form().PB->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage black(shown.size(), QImage::Format_RGB32);
  black.fill(Qt::black);
  EXPECT_EQ(shown, black);
  EXPECT_EQ(WaveBitmap->pixel(0, 0), kWhite) << "the tick leaves the bitmap alone";
}

}  // namespace
