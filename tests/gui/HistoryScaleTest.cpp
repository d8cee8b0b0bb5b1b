// The history view's plain parts, as tables of hand-worked cases: the level axis' fit, where
// times and levels land, the ticks, the texts in two locales, the CSV and the decimated
// curve.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/history/HistoryCsv.h"
#include "ui/history/HistoryCurve.h"
#include "ui/history/HistoryScale.h"
#include "ui/history/HistoryText.h"

namespace {

using history::HistoryFeed;
using history::LevelRange;
using history::PlotMapping;

constexpr float kSilence = -std::numeric_limits<float>::infinity();

struct FitCase {
  const char* name;
  std::vector<float> shortTerm;
  std::vector<float> momentary;
  std::optional<float> integrated;
  double target;
  LevelRange expected;
};

TEST(HistoryScale, TheLevelAxisFitsTheFileAndAlwaysTheTarget) {
  const FitCase cases[] = {
      // -30..-10 with 1 LU kept free, rounded out to fives.
      {"staircase", {-30, -20, -10}, {-30, -20, -10}, -17.0f, -23.0, {-35, -5}},
      // The momentary dips do not pull the axis down; its peaks push it up.
      {"momentary dips and peaks", {-24, -22}, {-60, -8.5f}, -23.0f, -23.0, {-25, -5}},
      // A quiet file and a loud target: the target still fits, at -14.
      {"quiet file, streaming target", {-40, -36}, {-40, -36}, -38.0f, -14.0, {-45, -10}},
      // Loud file, quiet target typed: the target fits at the bottom.
      {"loud file, quiet target", {-9, -7}, {-9, -7}, -8.0f, -60.0, {-65, -5}},
      // Long silences and fades below the absolute gate are clipped at -70.
      {"fade to -90", {-90, -50, -20}, {-90, -50, -20}, -25.0f, -23.0, {-70, -15}},
      // Nothing measured: 20 LU around the target.
      {"empty", {}, {}, std::nullopt, -23.0, {-40, -20}},
      {"silence only", {kSilence, kSilence}, {kSilence}, kSilence, -23.0, {-40, -20}},
      // A narrow file grows downward to 20 LU.
      {"narrow", {-23.5f, -22.5f}, {-23.5f, -22.5f}, -23.0f, -23.0, {-40, -20}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryFeed feed;
    feed.shortTerm = c.shortTerm;
    feed.momentary = c.momentary;
    feed.integrated = c.integrated;
    const LevelRange range = history::fitLevelRange(feed, c.target);
    EXPECT_EQ(range.bottom, c.expected.bottom);
    EXPECT_EQ(range.top, c.expected.top);
  }
}

TEST(HistoryScale, TheBandAndTheMaximaWidenTheAxis) {
  HistoryFeed feed;
  feed.shortTerm = {-25, -20};
  feed.range = history::LevelBand{-33.0f, -19.0f};
  feed.maxMomentary = -2.5f;
  const LevelRange range = history::fitLevelRange(feed, -23.0);
  EXPECT_EQ(range.bottom, -35.0);
  EXPECT_EQ(range.top, 0.0);
}

TEST(HistoryScale, TimesAndLevelsLandOnTheirPixels) {
  // 1000 x 301 pixels from (44, 14): 30 s at 33 1/3 pixels a second, 10 pixels an LU.
  const PlotMapping plot(44, 14, 1000, 301, 30.0, {-35, -5});
  struct Level {
    double lufs;
    int row;
  };
  for (const Level& c : {Level{-5, 14}, Level{-20, 164}, Level{-23, 194}, Level{-11.5, 79},
                         Level{-28.5, 249}, Level{-35, 314}, Level{0, 14}, Level{-80, 314},
                         Level{-std::numeric_limits<double>::infinity(), 314},
                         Level{std::numeric_limits<double>::infinity(), 14}}) {
    EXPECT_EQ(plot.rowOfLevel(c.lufs), c.row) << c.lufs;
  }
  EXPECT_DOUBLE_EQ(plot.xOfTime(0.0), 44.0);
  EXPECT_DOUBLE_EQ(plot.xOfTime(7.5), 294.0);
  EXPECT_DOUBLE_EQ(plot.xOfTime(30.0), 1044.0);
  EXPECT_DOUBLE_EQ(plot.timeAtX(294), 7.5);
  EXPECT_DOUBLE_EQ(plot.timeAtX(0), 0.0) << "left of the plot: the start";
  EXPECT_DOUBLE_EQ(plot.timeAtX(2000), 30.0) << "right of the plot: the end";

  const PlotMapping nothing(44, 14, 1000, 301, 0.0, {-35, -5});
  EXPECT_DOUBLE_EQ(nothing.timeAtX(500), 0.0);
}

TEST(HistoryScale, TicksKeepTheirLabelsApart) {
  struct TimeCase {
    double length;
    int width;
    double step;
  };
  for (const TimeCase& c : {TimeCase{30, 1000, 5}, TimeCase{10, 1000, 1}, TimeCase{600, 1000, 60},
                            TimeCase{3 * 3600, 1000, 900}, TimeCase{3 * 3600, 300, 3600},
                            TimeCase{1e7, 300, 86400}, TimeCase{0, 1000, 0}, TimeCase{30, 0, 0}}) {
    EXPECT_EQ(history::timeTickStep(c.length, c.width, 72), c.step) << c.length << " " << c.width;
  }
  EXPECT_EQ(history::levelTickStep({-35, -5}, 301, 18), 2.0);
  EXPECT_EQ(history::levelTickStep({-35, -5}, 120, 18), 5.0);
  EXPECT_EQ(history::levelTickStep({-70, 0}, 60, 18), 20.0);
}

TEST(HistoryText, TimesReadAsClocks) {
  struct AxisCase {
    double seconds;
    bool withHours;
    const char* text;
  };
  for (const AxisCase& c :
       {AxisCase{0, false, "0:00"}, AxisCase{5, false, "0:05"}, AxisCase{65, false, "1:05"},
        AxisCase{3599, false, "59:59"}, AxisCase{1800, true, "0:30:00"},
        AxisCase{3600, true, "1:00:00"}, AxisCase{10800, true, "3:00:00"},
        AxisCase{4.9999999999, false, "0:05"}}) {
    EXPECT_EQ(history::axisTimeText(c.seconds, c.withHours), QString::fromLatin1(c.text));
  }
  const QLocale english(QLocale::English);
  const QLocale german(QLocale::German);
  EXPECT_EQ(history::pointerTimeText(12.0, english), "0:12.0");
  EXPECT_EQ(history::pointerTimeText(12.0, german), "0:12,0");
  EXPECT_EQ(history::pointerTimeText(125.37, english), "2:05.3");
  EXPECT_EQ(history::pointerTimeText(3723.45, english), "1:02:03.4");
}

TEST(HistoryText, LevelsUseTheLocalesSeparator) {
  const QLocale german(QLocale::German);
  EXPECT_EQ(history::levelText(-23.04, "LUFS", german), "-23,0 LUFS");
  EXPECT_EQ(history::levelText(11.26, "dB", QLocale(QLocale::English)), "11.3 dB");
  EXPECT_EQ(history::levelText(-std::numeric_limits<double>::infinity(), "LUFS", german),
            "-inf LUFS");
  EXPECT_EQ(history::levelText(std::nullopt, "LUFS", german), QStringLiteral("\u2013"));
}

TEST(HistoryText, TheReadoutNamesTheEntryDrawnNearestThePointer) {
  HistoryFeed feed;
  feed.momentary = {kSilence, -30.0f, -20.0f};
  feed.shortTerm = {kSilence, kSilence, -25.04f};
  const QLocale english(QLocale::English);
  struct ReadoutCase {
    double seconds;
    const char* text;
  };
  for (const ReadoutCase& c : {
           ReadoutCase{0.04, "0:00.0   Momentary \u2013   Short-term \u2013"},
           ReadoutCase{0.1, "0:00.1   Momentary -inf LUFS   Short-term -inf LUFS"},
           ReadoutCase{0.21, "0:00.2   Momentary -30.0 LUFS   Short-term -inf LUFS"},
           ReadoutCase{0.3, "0:00.3   Momentary -20.0 LUFS   Short-term -25.0 LUFS"},
           // Past the last entry (the file's tail shorter than a step): the last one.
           ReadoutCase{0.9, "0:00.9   Momentary -20.0 LUFS   Short-term -25.0 LUFS"},
       }) {
    EXPECT_EQ(history::readoutText(feed, c.seconds, english), QString::fromUtf8(c.text))
        << c.seconds;
  }
  EXPECT_EQ(history::readoutText(feed, 0.3, QLocale(QLocale::German)),
            "0:00,3   Momentary -20,0 LUFS   Short-term -25,0 LUFS");
}

TEST(HistoryCsv, OneRowPerStepWithEmptyCellsForSilence) {
  HistoryFeed feed;
  feed.momentary = {kSilence, -23.456f, -20.0f};
  feed.shortTerm = {kSilence, kSilence, -21.005f};
  EXPECT_EQ(history::historyCsv(feed),
            "time_s,momentary_lufs,short_term_lufs\n"
            "0.100,,\n"
            "0.200,-23.46,\n"
            "0.300,-20.00,-21.00\n");
  EXPECT_EQ(history::historyCsv(HistoryFeed{}), "time_s,momentary_lufs,short_term_lufs\n");
}

TEST(HistoryCsv, TimesFollowTheExactStep) {
  // At 11025 Hz a step is 1103 frames: 0.1000453... s, so the 1000th row ends at 100.045 s.
  HistoryFeed feed;
  feed.stepSeconds = 1103.0 / 11025.0;
  feed.momentary.assign(1000, -30.0f);
  feed.shortTerm.assign(1000, -30.0f);
  const std::string csv = history::historyCsv(feed);
  EXPECT_NE(csv.find("\n100.045,-30.00,-30.00\n"), std::string::npos);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1001);
}

TEST(HistoryCurve, EachPixelColumnKeepsItsFirstLowestHighestAndLastLevel) {
  // Eight 1 s steps over an 8 s plot two pixels wide, 10 pixels an LU from -10 at row 0:
  // steps 1..3 fall into column 0, steps 4..7 into column 1, step 8 on the right edge is
  // kept in column 1.
  const PlotMapping plot(0, 0, 2, 401, 8.0, {-50, -10});
  const std::vector<float> levels = {-30, -10, -20, -25, kSilence, -15, -40, -35};
  const auto lines = history::decimatedCurve(levels, 1.0, plot, 1.0);
  ASSERT_EQ(lines.size(), 2u) << "the silence at step 5 breaks the line";
  // Column 0: -30 (row 200), -10 (row 0), -20 (row 100); then -25 (row 150) in column 1.
  EXPECT_EQ(lines[0], QPolygonF({{0.5, 200.5}, {0.5, 0.5}, {0.5, 100.5}, {1.5, 150.5}}));
  // Column 1 after the silence: -15 (50), -40 (300), -35 (250).
  EXPECT_EQ(lines[1], QPolygonF({{1.5, 50.5}, {1.5, 300.5}, {1.5, 250.5}}));
}

TEST(HistoryCurve, ASpanOfTheHistoryKeepsTheEntriesBeyondItsEdgesOutOfItsColumns) {
  // 2 .. 6 s of eight 1 s steps over two columns (2 s each), 10 pixels an LU from -10 at row 0:
  // steps 2 and 3 in column 0, steps 4, 5 and 6 (on the right edge) in column 1; step 7 beyond the
  // end lies in column 2, outside the plot, so the line runs on to it; steps 1 and 8 are
  // not drawn.
  const PlotMapping plot(0, 0, 2, 401, 4.0, {-50, -10}, 2.0);
  EXPECT_DOUBLE_EQ(plot.xOfTime(2.0), 0.0);
  EXPECT_DOUBLE_EQ(plot.timeAtX(1.0), 4.0);
  EXPECT_DOUBLE_EQ(plot.timeAtX(-5.0), 2.0) << "clamped to the span";
  const std::vector<float> levels = {-10, -20, -30, -25, -35, -15, -40, -45};
  const auto lines = history::decimatedCurve(levels, 1.0, plot, 1.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], QPolygonF({{0.5, 100.5},
                                 {0.5, 200.5},
                                 {1.5, 150.5},
                                 {1.5, 50.5},
                                 {1.5, 250.5},
                                 {1.5, 50.5},
                                 {2.5, 300.5}}));
}

TEST(HistoryCurve, ADenseHistoryDrawsAsOneSpanAColumnJoinedToTheLast) {
  // Eight 0.5 s steps over a 4 s plot two pixels wide (steps 1..3 in column 0, steps 4..8 in
  // column 1, the last on the right edge kept there), 10 pixels an LU from -10 at row 0.
  const PlotMapping plot(0, 0, 2, 401, 4.0, {-50, -10});
  // Column 0: -30, -20, -25 (rows 200, 100, 150). Column 1: -35, -40, -15 (rows 250, 300,
  // 50) joined to column 0's last row (150); after the silence, -20 (row 100) alone.
  const std::vector<float> levels = {-30, -20, -25, -35, -40, -15, kSilence, -20};
  EXPECT_TRUE(history::isDense(levels.size(), 0.5, plot, 1.0));
  EXPECT_EQ(history::columnSpans(levels, 0.5, plot, 1.0),
            (std::vector<history::ColumnSpan>{{0, 100, 200}, {1, 50, 300}, {1, 100, 100}}));
}

TEST(HistoryCurve, ShortFilesAreSparseAndLongOnesDense) {
  const PlotMapping plot(44, 20, 1000, 301, 30.0, {-35, -5});
  EXPECT_FALSE(history::isDense(300, 0.1, plot, 1.0)) << "30 s over 1000 columns";
  const PlotMapping hour(44, 20, 1000, 301, 3600.0, {-35, -5});
  EXPECT_TRUE(history::isDense(36000, 0.1, hour, 1.0));
  EXPECT_TRUE(history::isDense(36000, 0.1, hour, 2.0));
  EXPECT_FALSE(history::isDense(0, 0.1, hour, 1.0));
}

TEST(HistoryCurve, AThreeHourHistoryDrawsAsOneSpanAColumn) {
  constexpr std::size_t kSteps = 108000;
  std::vector<float> levels(kSteps);
  for (std::size_t i = 0; i < kSteps; ++i) levels[i] = -23.0f + 10.0f * std::sin(i * 0.01f);
  const PlotMapping plot(44, 14, 1000, 301, kSteps * 0.1, {-35, -5});
  for (double ratio : {1.0, 2.0}) {
    ASSERT_TRUE(history::isDense(kSteps, 0.1, plot, ratio));
    const auto spans = history::columnSpans(levels, 0.1, plot, ratio);
    ASSERT_EQ(spans.size(), static_cast<std::size_t>(1000 * ratio));
    EXPECT_EQ(spans.front().column, static_cast<long>(44 * ratio));
    EXPECT_EQ(spans.back().column, static_cast<long>(1044 * ratio) - 1);
    // The sine's extremes are kept.
    int top = plot.top() + plot.height();
    int bottom = 0;
    for (const auto& span : spans) {
      top = std::min(top, span.top);
      bottom = std::max(bottom, span.bottom);
    }
    EXPECT_EQ(top, plot.rowOfLevel(-13.0));
    EXPECT_EQ(bottom, plot.rowOfLevel(-33.0));
  }
}

}  // namespace
