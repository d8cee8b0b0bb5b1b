// The history drawing on a painter of its own, as a report or a zoomed view paints it: within
// a rectangle placed anywhere on the device, the same pixels as the window's graph; a span of
// the history drawn across the whole plot.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>

#include "HistoryTestFeeds.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryGraph.h"

namespace {

namespace colours = history::colours;
using history::HistoryDrawing;
using history_test::Staircase;

// The plot of 1000 x 301 pixels: the staircase's 30 s at 33 1/3 pixels a second, its axis of
// -35 .. -5 LUFS at 10 pixels an LU.
const QSize kArea(44 + 1000 + 12, 20 + 301 + 22);

std::set<int> RowsOf(const QImage& image, int x, const QColor& colour) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixelColor(x, y) == colour) rows.insert(y);
  }
  return rows;
}

QImage Painted(const HistoryDrawing& drawing, const QSize& size, const QRect& area) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawing.paint(painter, area);
  return image;
}

TEST(HistoryDrawing, AnAreaAnywhereOnTheDeviceHoldsTheWindowsPicture) {
  history::HistoryGraph graph;
  graph.resize(kArea);
  graph.setTarget(-23.0);
  graph.setFeed(Staircase());
  const QImage window = graph.renderImage(1.0).convertToFormat(QImage::Format_RGB32);

  const HistoryDrawing drawing(Staircase(), {.targetLufs = -23.0});
  const QPoint offset(30, 70);
  const QImage page = Painted(drawing, kArea + QSize(60, 100), QRect(offset, kArea));
  EXPECT_EQ(page.copy(QRect(offset, kArea)), window);
  EXPECT_EQ(page.pixelColor(offset.x() - 1, offset.y() + 100), QColor(Qt::white))
      << "nothing drawn outside the area";
  EXPECT_EQ(page.pixelColor(offset.x() + kArea.width(), offset.y() + 100), QColor(Qt::white));
  EXPECT_EQ(drawing.plotIn(QRect(offset, kArea)).rowOfLevel(-23.0), offset.y() + 200);
}

TEST(HistoryDrawing, ASpanOfTheHistoryFillsThePlot) {
  // 10 .. 20 s: the short-term level settles at -20 LUFS 3 s after the step at 10 s.
  const HistoryDrawing drawing(Staircase(), {.targetLufs = -23.0}, history::TimeSpan{10.0, 20.0});
  const history::PlotMapping plot = drawing.plotIn(QRect(QPoint(0, 0), kArea));
  EXPECT_DOUBLE_EQ(plot.xOfTime(10.0), 44.0);
  EXPECT_DOUBLE_EQ(plot.xOfTime(20.0), 1044.0);
  EXPECT_DOUBLE_EQ(plot.timeAtX(544.0), 15.0);
  EXPECT_EQ(plot.rowOfLevel(-20.0), 170) << "the levels fitted to the whole file";

  const QImage image = Painted(drawing, kArea, QRect(QPoint(0, 0), kArea));
  const auto columnAt = [](double seconds) { return static_cast<int>(44 + (seconds - 10) * 100); };
  for (int x = columnAt(10.2); x <= columnAt(12.8); x += 10) {
    ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{270}) << "x " << x;
  }
  for (int x = columnAt(13.5); x <= columnAt(19.8); x += 10) {
    ASSERT_EQ(RowsOf(image, x, colours::kShortTerm), std::set<int>{170}) << "x " << x;
  }
  EXPECT_EQ(RowsOf(image, 45, colours::kShortTerm), std::set<int>{270})
      << "the curve runs on to the plot's left edge";
  EXPECT_FALSE(RowsOf(image, 1043, colours::kShortTerm).empty()) << "and to its right edge";
  EXPECT_TRUE(RowsOf(image, 1045, colours::kShortTerm).empty()) << "not beyond";
}

TEST(HistoryDrawing, WithoutATargetThereIsNoTargetLine) {
  const HistoryDrawing drawing(Staircase(), {.targetLufs = std::nullopt});
  const QImage image = Painted(drawing, kArea, QRect(QPoint(0, 0), kArea));
  for (int x : {100, 500, 1000}) EXPECT_TRUE(RowsOf(image, x, colours::kTarget).empty()) << x;
  EXPECT_EQ(RowsOf(image, 500, colours::kIntegrated), std::set<int>{140});
}

}  // namespace
