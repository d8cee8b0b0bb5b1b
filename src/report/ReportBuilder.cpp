/*
 * Lays out a report's content as blocks for PdfPages: one section for each file added and one for
 * the summary. A block's text is measured, and in table rows broken into lines, when the block is
 * made, because pages are planned from block heights before anything is drawn. The draw function
 * kept in the block runs later, when the caller prints the pages, so it holds copies of the
 * strings, fonts and metrics it needs, and pointers only to the shaped text and graph parts that
 * outlive the printing. Height and drawing must be changed together: a draw function that uses
 * more than its planned height runs into the next block.
 */
#include "report/ReportBuilder.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "report/ReportGraph.h"
#include "report/ReportText.h"

namespace report {

namespace {

// Given both to graphWithLegendHeight and to drawGraph, which must agree for the legend to fit in
// the planned block.
constexpr qreal kGraphHeight = 210.0;  // points
// Space above a heading's text, inside the heading's own block.
constexpr qreal kSectionGap = 14.0;
// Space above and below a row's lines, so it counts twice in the row's height.
constexpr qreal kRowGap = 3.0;
// Verdicts a summary table shows beside the values; more go to further tables.
constexpr std::size_t kSpecColumnsPerTable = 3;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// "takes/one.wav" gives "one.wav". A path that ends in a slash has no file name, so the whole path
// is shown rather than an empty title or cell.
QString baseName(const std::string& path) {
  const QString name = QFileInfo(fromUtf8(path)).fileName();
  return name.isEmpty() ? fromUtf8(path) : name;
}

// Matches the whole word exactly, so it must be given the bare word, before a reason is added to
// it. Other text, such as a platform's gain or the dash of a missing verdict, gets the normal text
// colour.
QColor colourOfWord(const QString& word) {
  if (word == QStringLiteral("PASS")) return colours::kPass;
  if (word == QStringLiteral("FAIL")) return colours::kFail;
  if (word == QStringLiteral("NOT MEASURABLE")) return colours::kUnmeasurable;
  return colours::kText;
}

// The specifications judged in any file, in the order first met: the summary's columns.
std::vector<const verdict::Verdict*> summaryColumns(const std::vector<FileReport>& files) {
  // The pointers lead into the files' own verdicts, so they hold only while files is alive and
  // unchanged. Files judged by A, B and then B, C give the columns A, B, C, where B is the first
  // file's verdict; it stands for the specification's id and name, not for the other files'
  // results.
  std::vector<const verdict::Verdict*> columns;
  for (const FileReport& file : files) {
    for (const verdict::Verdict& verdict : file.verdicts) {
      const bool known = std::any_of(columns.begin(), columns.end(), [&](const auto* column) {
        return column->specId == verdict.specId;
      });
      if (!known) columns.push_back(&verdict);
    }
  }
  return columns;
}

// Null when the file was not judged by that specification, which summaryCell shows as a dash.
const verdict::Verdict* verdictFor(const FileReport& file, const std::string& specId) {
  for (const verdict::Verdict& verdict : file.verdicts) {
    if (verdict.specId == specId) return &verdict;
  }
  return nullptr;
}

// What the summary shows of a verdict: its word, or for a platform the gain.
QString summaryCell(const verdict::Verdict* verdict) {
  if (verdict == nullptr) return QStringLiteral("\u2013");
  if (verdict->kind == verdict::Kind::Platform) {
    if (!verdict->gainDb) return QStringLiteral("gain unknown");
    // QString::number writes a minus sign but no plus, so the plus is added here: 1.5 gives "+1.5
    // dB", -2.0 gives "-2.0 dB" and 0.0 gives "0.0 dB".
    return (*verdict->gainDb > 0.0 ? QStringLiteral("+") : QString()) +
           QString::number(*verdict->gainDb, 'f', 1) + QStringLiteral(" dB");
  }
  return verdictWord(*verdict);
}

}  // namespace

QString reportFileName(const std::string& path) { return baseName(path); }

// The graphs draw their text through the pages' own shaped text. curves may be null: the writer
// then draws the curves itself.
ReportBuilder::ReportBuilder(PdfPages& pages, const ReportInfo& info, PdfCurveForms* curves)
    : pages_(pages), info_(info), graphParts_(pages.shapedText(), curves) {}

// The height is the gap, the text's line and 4 points for the rule: the rule starts 1 point under
// the line and is 0.6 thick, which leaves 2.4 points free below it.
Block ReportBuilder::heading(const QString& text) const {
  const QFont font = pages_.fonts().heading;
  // A font sized in points gets its pixel size from the device's resolution, so it is measured for
  // the device the pages are drawn on; metrics for the screen could plan a different height.
  const QFontMetricsF metrics(font, pages_.device());
  const qreal height = kSectionGap + metrics.height() + 4.0;
  ShapedText* shaped = &pages_.shapedText();
  Block block{height, [font, text, metrics, shaped](QPainter& painter, const QRectF& area) {
                painter.setPen(colours::kHeading);
                const qreal baseline = area.top() + kSectionGap + metrics.ascent();
                shaped->draw(painter, QPointF(area.left(), baseline), text, font);
                painter.fillRect(
                    QRectF(area.left(), baseline + metrics.descent() + 1.0, area.width(), 0.6),
                    colours::kRule);
              }};
  // A heading must not be left alone at the foot of a page.
  block.keepWithNext = true;
  return block;
}

// The tallest cell sets the row's height. widths needs an entry for each cell; cellColours may be
// shorter, and the cells past its end are drawn in the text colour.
Block ReportBuilder::tableRow(const std::vector<qreal>& widths, const std::vector<QString>& cells,
                              const QFont& font, const std::vector<QColor>& cellColours,
                              int maxLines, bool ruleBelow) const {
  // Taken off the width the text is fitted to, while the text starts at the cell's left edge, so
  // it is a gap on the right: a column of 58 points leaves 54 for text.
  constexpr qreal kCellPadding = 4.0;
  const QFontMetricsF metrics(font, pages_.device());
  ShapedText* shaped = &pages_.shapedText();
  std::vector<QStringList> lines;
  // Starts at one so that a row whose cells give no lines still has a line's height.
  int most = 1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The lines are broken once, here, and the draw function reuses them, so the lines drawn are
    // the ones the height was counted from.
    lines.push_back(shaped->fitted(cells[i], font, widths[i] - kCellPadding, maxLines));
    most = std::max(most, static_cast<int>(lines.back().size()));
  }
  // With a line spacing of 11 points, three lines take 33 + 2 * 3 = 39 points.
  const qreal height = most * metrics.lineSpacing() + 2 * kRowGap;
  // Copies the lines, widths, colours, font and metrics, since the arguments are gone when the
  // page is drawn; shaped is copied as a pointer.
  return {height, [=](QPainter& painter, const QRectF& area) {
            qreal x = area.left();
            for (std::size_t i = 0; i < lines.size(); ++i) {
              painter.setPen(i < cellColours.size() ? cellColours[i] : colours::kText);
              qreal baseline = area.top() + kRowGap + metrics.ascent();
              for (const QString& line : lines[i]) {
                shaped->draw(painter, QPointF(x, baseline), line, font);
                baseline += metrics.lineSpacing();
              }
              x += widths[i];
            }
            // Drawn in the last 0.3 points of the row's own area, within its lower gap, so it does
            // not reach into the row below.
            if (ruleBelow) {
              painter.fillRect(QRectF(area.left(), area.bottom() - 0.3, area.width(), 0.3),
                               colours::kHairline);
            }
          }};
}

Block ReportBuilder::keyValueRow(const QString& key, const QString& value) const {
  const qreal width = pages_.contentWidth();
  return tableRow({width * 0.22, width * 0.78}, {key, value}, pages_.fonts().body,
                  {colours::kCaption, colours::kText}, 4, false);
}

// Nine values in three rows of three, each a caption over its number.
Block ReportBuilder::valueTiles(const Values& values) const {
  const std::vector<std::pair<QString, QString>> tiles = {
      {QStringLiteral("Integrated"), valueText(values.integratedLufs, "LUFS")},
      {QStringLiteral("Loudness range"), valueText(values.loudnessRangeLu, "LU")},
      {QStringLiteral("True peak"), valueText(values.truePeakDbtp, "dBTP")},
      {QStringLiteral("Short-term (last 3 s)"), valueText(values.shortTermLufs, "LUFS")},
      {QStringLiteral("Momentary (last 400 ms)"), valueText(values.momentaryLufs, "LUFS")},
      {QStringLiteral("Sample peak"), valueText(values.samplePeakDbfs, "dBFS")},
      {QStringLiteral("Max short-term"), valueText(values.maxShortTermLufs, "LUFS")},
      {QStringLiteral("Max momentary"), valueText(values.maxMomentaryLufs, "LUFS")},
      {QStringLiteral("PLR"), valueText(values.plrDb, "dB")},
  };
  const QFont caption = pages_.fonts().small;
  const QFont number = pages_.fonts().value;
  const QFontMetricsF captionMetrics(caption, pages_.device());
  const QFontMetricsF numberMetrics(number, pages_.device());
  // Both lines of a tile and 8 points between one row of tiles and the next.
  const qreal rowHeight = captionMetrics.lineSpacing() + numberMetrics.lineSpacing() + 8.0;
  ShapedText* shaped = &pages_.shapedText();
  // Room for exactly three rows and the 4 points left above them; a tenth tile would need a larger
  // height here.
  return {3 * rowHeight + 4.0, [=](QPainter& painter, const QRectF& area) {
            const qreal columnWidth = area.width() / 3;
            for (std::size_t i = 0; i < tiles.size(); ++i) {
              // Tiles fill row by row: index 5, the sample peak, goes to column 5 % 3 = 2 and row
              // 5 / 3 = 1, counted from zero.
              const qreal left = area.left() + static_cast<qreal>(i % 3) * columnWidth;
              const qreal top = area.top() + 4.0 + static_cast<qreal>(i / 3) * rowHeight;
              painter.setPen(colours::kCaption);
              shaped->draw(painter, QPointF(left, top + captionMetrics.ascent()), tiles[i].first,
                           caption);
              painter.setPen(colours::kText);
              shaped->draw(
                  painter,
                  QPointF(left, top + captionMetrics.lineSpacing() + numberMetrics.ascent()),
                  tiles[i].second, number);
            }
          }};
}

// The graph, its legend under it.
Block ReportBuilder::graph(std::shared_ptr<const history::HistoryDrawing> drawing) {
  const qreal width = pages_.contentWidth();
  const qreal height = graphWithLegendHeight(*drawing, width, kGraphHeight);
  // The builder outlives the pages it plans (PdfDocument.cpp, PdfReportStream.h).
  history::GraphParts* parts = &graphParts_;
  // The block shares ownership of the drawing, which therefore lives until the section is let go
  // after printing. Of the 10 points added to the height, 4 are above the graph and 6 below.
  return {height + 10.0, [drawing, height, parts](QPainter& painter, const QRectF& area) {
            drawGraph(painter, QRectF(area.left(), area.top() + 4.0, area.width(), height),
                      kGraphHeight, *drawing, parts);
          }};
}

// The blocks come in reading order: the name with its verdict, the platform's line if there is
// one, then the checks' head and a row for each check.
std::vector<Block> ReportBuilder::verdictBlocks(const verdict::Verdict& verdict) const {
  std::vector<Block> blocks;
  const qreal width = pages_.contentWidth();
  const QString word = verdictWord(verdict);
  const QFont strong = pages_.fonts().strong;
  blocks.push_back(tableRow({width * 0.8, width * 0.2}, {fromUtf8(verdict.specName), word}, strong,
                            {colours::kText, colourOfWord(word)}, 3, false));
  if (verdict.kind == verdict::Kind::Platform) {
    blocks.push_back(tableRow({width}, {platformText(verdict)}, pages_.fonts().body,
                              {colours::kText}, 3, false));
  }
  // The name, the platform's line and the checks' head stay with what follows them.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) blocks[i].keepWithNext = true;
  // Without checks the last block is left free to end a page; otherwise it would be tied to
  // whatever follows this verdict.
  if (verdict.checks.empty()) return blocks;
  // Shares of the content width; they add up to 1.
  const std::vector<qreal> widths = {width * 0.30, width * 0.18, width * 0.32, width * 0.20};
  blocks.push_back(tableRow(widths,
                            {QStringLiteral("Check"), QStringLiteral("Measured"),
                             QStringLiteral("Limit"), QStringLiteral("Result")},
                            pages_.fonts().tableHead, {colours::kCaption}, 1, true));
  // Run before the checks' rows are added, so the head is now tied to the first row while the rows
  // themselves may part at a page's end.
  for (Block& block : blocks) block.keepWithNext = true;
  for (const verdict::Check& check : verdict.checks) {
    // A view need not end in a null character, so a std::string is made of it for valueText, which
    // takes a C string.
    const std::string_view unit = verdict::unitOf(check.quantity);
    QString result = checkWord(check);
    // Taken before the reason is added below the word, since colourOfWord would not know the
    // longer text.
    const QColor resultColour = colourOfWord(result);
    if (const QString why = unmeasurableText(check); !why.isEmpty()) result += u'\n' + why;
    blocks.push_back(
        tableRow(widths,
                 {quantityCaption(check.quantity),
                  valueText(check.measured, std::string(unit).c_str()), limitText(check), result},
                 pages_.fonts().body,
                 {colours::kText, colours::kText, colours::kText, resultColour}, 4, true));
  }
  return blocks;
}

// Needs only the files' names, failures, values and verdicts, so their histories may already be
// gone. The returned section is valid until it is printed.
Section& ReportBuilder::addSummary(const std::vector<FileReport>& files) {
  Section& section = pages_.addSection(QStringLiteral("Summary"));
  const QFont title = pages_.fonts().title;
  const QFontMetricsF titleMetrics(title, pages_.device());
  const auto failed = std::count_if(files.begin(), files.end(),
                                    [](const FileReport& file) { return !file.failure.empty(); });
  // Counts the files that failed too: twelve files of which two failed read "12 files, 2 not
  // measured".
  QString subtitle = QStringLiteral("%1 files").arg(files.size());
  if (failed > 0) subtitle += QStringLiteral(", %1 not measured").arg(failed);
  ShapedText* shaped = &pages_.shapedText();
  section.blocks.push_back(
      {titleMetrics.lineSpacing() + 6.0, [=](QPainter& painter, const QRectF& area) {
         painter.setPen(colours::kText);
         shaped->draw(painter, QPointF(area.left(), area.top() + titleMetrics.ascent()),
                      QStringLiteral("Summary: ") + subtitle, title);
       }});

  // The verdicts' columns, a few to a table so that each stays wide enough for its words;
  // every table lists the files with their values again.
  const auto columns = summaryColumns(files);
  // The test for zero makes one table even when no file has a verdict, so the values are still
  // listed. Seven columns make three tables, of 3, 3 and 1.
  for (std::size_t first = 0; first == 0 || first < columns.size(); first += kSpecColumnsPerTable) {
    const std::size_t last = std::min(columns.size(), first + kSpecColumnsPerTable);
    // A gap between tables, not before the first.
    if (first > 0) section.blocks.push_back({12.0, [](QPainter&, const QRectF&) {}});
    addSummaryTable(
        section, files,
        std::vector<const verdict::Verdict*>(columns.begin() + first, columns.begin() + last));
  }
  return section;
}

void ReportBuilder::addSummaryTable(Section& section, const std::vector<FileReport>& files,
                                    const std::vector<const verdict::Verdict*>& columns) {
  constexpr qreal kNumberWidth = 58.0;
  // Wide enough for the longest word a verdict's cell holds, with the cell's padding.
  const QFontMetricsF metrics(pages_.fonts().body, pages_.device());
  // "NOT MEASURABLE" can break at its space, as the rows allow two lines, so its longer word
  // decides the width. The 8 points cover the cell's padding of 4 and leave 4 to spare.
  const qreal verdictWidth =
      std::max(58.0, std::ceil(metrics.horizontalAdvance(QStringLiteral("MEASURABLE"))) + 8.0);
  const qreal width = pages_.contentWidth();
  // The file's name gets what the other columns leave: of 500 points, three numbers and three
  // verdicts at 58 each leave 152.
  const qreal fileWidth =
      width - 3 * kNumberWidth - verdictWidth * static_cast<qreal>(columns.size());
  std::vector<qreal> widths = {fileWidth, kNumberWidth, kNumberWidth, kNumberWidth};
  std::vector<QString> head = {QStringLiteral("File"), QStringLiteral("Integrated"),
                               QStringLiteral("Range"), QStringLiteral("True peak")};
  for (const auto* column : columns) {
    widths.push_back(verdictWidth);
    head.push_back(fromUtf8(column->specName));
  }
  // Shared, because each file's row refers to the same head in case that row opens a new page.
  auto tableHead = std::make_shared<Block>(
      tableRow(widths, head, pages_.fonts().tableHead, {colours::kCaption}, 3, true));
  // Set before the head is copied into the section, so the copy has it as well.
  tableHead->keepWithNext = true;
  section.blocks.push_back(*tableHead);
  for (const FileReport& file : files) {
    // A failed file has no values, so its row has two cells, the second as wide as all the number
    // and verdict columns together.
    if (!file.failure.empty()) {
      // The reason where the values would stand.
      section.blocks.push_back(tableRow(
          {fileWidth, width - fileWidth},
          {baseName(file.fileName), QStringLiteral("NOT MEASURED: ") + fromUtf8(file.failure)},
          pages_.fonts().body, {colours::kText, colours::kFail}, 2, true));
    } else {
      std::vector<QString> cells = {baseName(file.fileName),
                                    valueText(file.values.integratedLufs, "LUFS"),
                                    valueText(file.values.loudnessRangeLu, "LU"),
                                    valueText(file.values.truePeakDbtp, "dBTP")};
      // One colour for each of the four cells above; the loop then adds a cell and a colour
      // together, which keeps both in step with widths.
      std::vector<QColor> cellColours(4, colours::kText);
      for (const auto* column : columns) {
        cells.push_back(summaryCell(verdictFor(file, column->specId)));
        cellColours.push_back(colourOfWord(cells.back()));
      }
      section.blocks.push_back(tableRow(widths, cells, pages_.fonts().body, cellColours, 2, true));
    }
    // The last block is this file's row, whichever branch made it.
    section.blocks.back().repeatedHead = tableHead;
  }
}

// Reads the file's history for the graph, so it must be called before the history is let go. The
// blocks keep what they draw; the file itself is not needed when the pages are printed.
Section& ReportBuilder::addFile(const FileReport& file) {
  Section& section = pages_.addSection(baseName(file.fileName));
  const qreal width = pages_.contentWidth();
  section.blocks.push_back(tableRow({width}, {baseName(file.fileName)}, pages_.fonts().title,
                                    {colours::kText}, 3, false));
  // The full path gets its own line only when it says more than the title.
  if (fromUtf8(file.fileName) != baseName(file.fileName)) {
    section.blocks.push_back(tableRow({width}, {fromUtf8(file.fileName)}, pages_.fonts().small,
                                      {colours::kCaption}, 4, false));
  }

  section.blocks.push_back(heading(QStringLiteral("File")));
  section.blocks.push_back(keyValueRow(QStringLiteral("Size"), sizeText(file.sizeBytes)));
  section.blocks.push_back(
      keyValueRow(QStringLiteral("Duration"), durationText(file.durationSeconds)));
  section.blocks.push_back(keyValueRow(QStringLiteral("Format"), formatText(file.format)));
  // Shown only for damaged files: 3 frames lasting 0.08 s read "3 frames (0.1 s) passed over as
  // silence".
  if (file.decodeErrors > 0) {
    section.blocks.push_back(keyValueRow(QStringLiteral("Damaged audio"),
                                         QStringLiteral("%1 frames (%2 s) passed over as silence")
                                             .arg(file.decodeErrors)
                                             .arg(QString::number(file.damagedSeconds, 'f', 1))));
  }
  section.blocks.push_back(keyValueRow(QStringLiteral("Report made"),
                                       info_.date + QStringLiteral(", Vellacor ") + info_.version));

  section.blocks.push_back(heading(QStringLiteral("Loudness (EBU R 128 / ITU-R BS.1770)")));
  section.blocks.push_back(valueTiles(file.values));

  section.blocks.push_back(heading(QStringLiteral("Loudness history")));
  // Held by a shared pointer because a block's draw function must be copyable; copies of the block
  // then share one drawing.
  const auto drawing = std::make_shared<const history::HistoryDrawing>(graphDrawing(file));
  section.blocks.push_back(graph(drawing));

  // Leaves before the heading is added, so there is no "Specifications" with nothing under it.
  if (file.verdicts.empty()) return section;
  section.blocks.push_back(heading(QStringLiteral("Specifications")));
  for (const verdict::Verdict& verdict : file.verdicts) {
    for (Block& block : verdictBlocks(verdict)) section.blocks.push_back(std::move(block));
    // A gap after each verdict; it is not kept with what follows, so a page may end between two
    // verdicts.
    section.blocks.push_back({6.0, [](QPainter&, const QRectF&) {}});
  }
  return section;
}

}  // namespace report
