#include "ui/history/HistoryExport.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <cmath>

#include "audio/verdict/VerdictText.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryText.h"

namespace history {

namespace {

// Logical pixels.
constexpr int kPadding = 8;          // around the header's and the legend's text
constexpr int kLineGap = 2;          // between the header's lines
constexpr int kNameFontPixels = 13;  // the file's name, bold
constexpr int kTextFontPixels = 12;  // the values and the verdict
constexpr int kLegendFontPixels = 11;
constexpr int kSwatchWidth = 18;
constexpr int kSwatchHeight = 10;
constexpr int kSwatchGap = 5;  // between a swatch and its text
constexpr int kEntryGap = 18;  // between two entries
constexpr int kLegendRowGap = 4;

QFont pixelFont(int pixels, bool bold = false) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

std::optional<double> widened(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

// Where a wrapped header line may break, so that no reading is torn across two rows: the
// values break only between their groups ("Integrated -23.0 LUFS", "PLR 12.6 dB"), the
// verdict only between its words and never inside "-0.3 dBTP > -1.0".
enum class Breaks { BetweenGroups, AroundReadings };
constexpr QChar kWordJoiner(0x2060);  // no break here, and no width

// The header's lines, each with its font and colour.
struct HeaderLine {
  QString text;
  QFont font;
  QColor colour;
  bool elided;  // one line, cut in the middle (a name); else wrapped
  Breaks breaks = Breaks::AroundReadings;
};

std::vector<HeaderLine> headerLines(const ExportHeader& header) {
  std::vector<HeaderLine> lines = {
      {header.fileName, pixelFont(kNameFontPixels, true), colours::kPlayLine, true},
      {header.values, pixelFont(kTextFontPixels), colours::kAxisText, false,
       Breaks::BetweenGroups}};
  if (!header.verdict.isEmpty()) {
    lines.push_back({header.verdict, pixelFont(kTextFontPixels), header.verdictColour, false});
  }
  return lines;
}

// The text with the spaces it must not break at made non-breaking.
QString withBreaks(QString text, Breaks breaks) {
  if (breaks == Breaks::BetweenGroups) {
    // A lone space lies inside a group; the groups are set apart by several. A word joiner
    // after the hyphen of "short-term" keeps that word whole too.
    static const QRegularExpression kLoneSpace(QStringLiteral("(?<! ) (?! )"));
    static const QRegularExpression kHyphenInWord(QStringLiteral("(?<=\\p{L})-(?=\\p{L})"));
    text.replace(kLoneSpace, QString(QChar::Nbsp));
    return text.replace(kHyphenInWord, QStringLiteral("-") + kWordJoiner);
  }
  // A number and its unit, and a comparison with its bound.
  static const QRegularExpression kBeforeUnit(
      QStringLiteral("(?<=\\d) (?=(LUFS|LU|dBTP|dBFS|dB|s)\\b)"));
  static const QRegularExpression kAroundComparison(QStringLiteral(" ([<>]) "));
  text.replace(kBeforeUnit, QString(QChar::Nbsp));
  return text.replace(kAroundComparison,
                      QString(QChar::Nbsp) + QStringLiteral("\\1") + QChar::Nbsp);
}

// The rows of a line as painted textWidth pixels wide: one for a name (elided in the middle),
// else the line wrapped at the breaks it allows (anywhere only where a part is wider than a
// row), each row with its non-breaking spaces.
QStringList rowsOf(const HeaderLine& line, int textWidth) {
  const QFontMetrics metrics(line.font);
  if (line.elided) return {metrics.elidedText(line.text, Qt::ElideMiddle, textWidth)};
  QTextLayout layout(withBreaks(line.text, line.breaks), line.font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList rows;
  layout.beginLayout();
  for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
    row.setLineWidth(textWidth);
    rows.append(layout.text().mid(row.textStart(), row.textLength()).trimmed());
  }
  layout.endLayout();
  return rows;
}

int lineHeight(const HeaderLine& line, int textWidth) {
  return static_cast<int>(rowsOf(line, textWidth).size()) * QFontMetrics(line.font).height();
}

// Where each legend entry's swatch and text go in a legend width pixels wide, from (0, 0).
struct PlacedEntry {
  LegendEntry entry;
  QRect swatch;
  QRect text;
};

std::vector<PlacedEntry> layOutLegend(const std::vector<LegendEntry>& entries, int width) {
  const QFontMetrics metrics(pixelFont(kLegendFontPixels));
  const int rowHeight = std::max(metrics.height(), kSwatchHeight);
  std::vector<PlacedEntry> placed;
  int x = kPadding;
  int y = kPadding;
  for (const LegendEntry& entry : entries) {
    const int textWidth = metrics.horizontalAdvance(entry.text);
    const int entryWidth = kSwatchWidth + kSwatchGap + textWidth;
    if (x > kPadding && x + entryWidth > width - kPadding) {
      x = kPadding;
      y += rowHeight + kLegendRowGap;
    }
    const int swatchHeight = entry.lineHeight > 0 ? entry.lineHeight : kSwatchHeight;
    const QRect swatch(x, y + (rowHeight - swatchHeight) / 2, kSwatchWidth, swatchHeight);
    const QRect text(x + kSwatchWidth + kSwatchGap, y, textWidth + 1, rowHeight);
    placed.push_back({entry, swatch, text});
    x += entryWidth + kEntryGap;
  }
  return placed;
}

int legendHeight(const std::vector<PlacedEntry>& placed) {
  if (placed.empty()) return 0;
  return placed.back().text.bottom() + 1 + kPadding;
}

void paintHeader(QPainter& painter, const ExportHeader& header, const QRect& area) {
  int y = area.top() + kPadding;
  const int textWidth = area.width() - 2 * kPadding;
  for (const HeaderLine& line : headerLines(header)) {
    painter.setFont(line.font);
    painter.setPen(line.colour);
    const int rowHeight = QFontMetrics(line.font).height();
    const QStringList rows = rowsOf(line, textWidth);
    for (const QString& row : rows) {
      painter.drawText(QRect(area.left() + kPadding, y, textWidth, rowHeight),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, row);
      y += rowHeight;
    }
    y += kLineGap;
  }
}

// Each text's rectangle is as wide as the text: it needs no clip of its own.
void paintLegend(QPainter& painter, const std::vector<PlacedEntry>& placed, QPoint origin,
                 GraphParts* parts) {
  constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
  painter.setFont(pixelFont(kLegendFontPixels));
  for (const PlacedEntry& entry : placed) {
    painter.fillRect(entry.swatch.translated(origin), entry.entry.colour);
    painter.setPen(colours::kAxisText);
    const QRect text = entry.text.translated(origin);
    if (parts == nullptr || !parts->drawLabel(painter, text, kTextFlags, entry.entry.text)) {
      painter.drawText(text, kTextFlags, entry.entry.text);
    }
  }
}

}  // namespace

ExportHeader exportHeader(const HistoryFeed& feed, const std::optional<verdict::Verdict>& verdict,
                          const QLocale& locale) {
  ExportHeader header;
  header.fileName = QFileInfo(QString::fromStdString(feed.fileName)).fileName();
  if (header.fileName.isEmpty()) header.fileName = QStringLiteral("No file");
  const QString gap = QStringLiteral("   ");
  header.values =
      QStringLiteral("Integrated ") + levelText(widened(feed.integrated), "LUFS", locale) + gap +
      QStringLiteral("LRA ") + levelText(widened(feed.loudnessRangeLu), "LU", locale) + gap +
      QStringLiteral("Max momentary ") + levelText(widened(feed.maxMomentary), "LUFS", locale) +
      gap + QStringLiteral("Max short-term ") +
      levelText(widened(feed.maxShortTerm), "LUFS", locale) + gap + QStringLiteral("Sample peak ") +
      levelText(widened(feed.samplePeakDb), "dBFS", locale) + gap + QStringLiteral("True peak ") +
      levelText(widened(feed.truePeakDb), "dBTP", locale) + gap + QStringLiteral("PLR ") +
      levelText(feed.peakToLoudness(), "dB", locale);
  if (verdict) {
    header.verdict =
        QString::fromStdString(verdict::verdictLine(*verdict, locale.decimalPoint().toStdString()));
    header.verdictColour = verdictColour(*verdict);
  }
  return header;
}

QColor verdictColour(const verdict::Verdict& verdict) {
  if (verdict.kind == verdict::Kind::Platform || !verdict.pass.has_value()) {
    return colours::kAxisText;
  }
  return *verdict.pass ? colours::kPass : colours::kFail;
}

std::vector<LegendEntry> legendEntries(const HistoryDrawing& drawing, const QLocale& locale) {
  const HistoryFeed& feed = drawing.feed();
  const HistoryDecorations& decorations = drawing.decorations();
  std::vector<LegendEntry> entries = {{colours::kMomentary, QStringLiteral("Momentary"), 1},
                                      {colours::kShortTerm, QStringLiteral("Short-term"), 2}};
  if (feed.integrated && std::isfinite(*feed.integrated)) {
    entries.push_back(
        {colours::kIntegrated,
         QStringLiteral("Integrated ") + levelText(widened(feed.integrated), "LUFS", locale), 1});
  }
  if (feed.range) entries.push_back({colours::kRangeBand, QStringLiteral("Loudness range"), 0});
  if (decorations.targetLufs && std::isfinite(*decorations.targetLufs)) {
    entries.push_back(
        {colours::kTarget,
         QStringLiteral("Target ") + levelText(decorations.targetLufs, "LUFS", locale), 1});
  }
  if (const auto& band = decorations.tolerance; band && (band->low || band->high)) {
    QString text;
    if (band->low && band->high) {
      text = QStringLiteral("Tolerance ") + levelText(band->low, "", locale).trimmed() +
             QStringLiteral(" to ") + levelText(band->high, "LUFS", locale);
    } else {
      text = (band->low ? QStringLiteral("Lowest ") : QStringLiteral("Highest ")) +
             levelText(band->low ? band->low : band->high, "LUFS", locale);
    }
    entries.push_back({colours::kToleranceBand, text, band->low && band->high ? 0 : 1});
  }
  if (decorations.ceilingDb) {
    entries.push_back({colours::kCeiling,
                       QStringLiteral("Ceiling ") +
                           levelText(decorations.ceilingDb,
                                     decorations.ceilingIsTruePeak ? "dBTP" : "dBFS", locale),
                       1});
  }
  if (!decorations.marked.empty()) {
    entries.push_back({colours::kMarked, QStringLiteral("Above a limit"), 0});
  }
  // The View menu's true-peak curve, with the ceiling it is drawn with when no delivery
  // specification's is.
  if (decorations.truePeakCurve) {
    entries.push_back({colours::kTruePeak, QStringLiteral("True peak"), 1});
    if (!decorations.ceilingDb) {
      entries.push_back(
          {colours::kCeiling,
           QStringLiteral("Ceiling ") + levelText(decorations.truePeakCeilingDb, "dBTP", locale),
           1});
    }
  }
  return entries;
}

QStringList exportHeaderRows(const ExportHeader& header, int width) {
  QStringList rows;
  for (const HeaderLine& line : headerLines(header)) {
    for (QString row : rowsOf(line, width - 2 * kPadding))
      rows.append(row.replace(QChar::Nbsp, u' ').remove(kWordJoiner));
  }
  return rows;
}

int exportHeaderHeight(const ExportHeader& header, int width) {
  int height = kPadding;
  for (const HeaderLine& line : headerLines(header)) {
    height += lineHeight(line, width - 2 * kPadding) + kLineGap;
  }
  return height - kLineGap + kPadding;
}

int exportLegendHeight(const HistoryDrawing& drawing, int width, const QLocale& locale) {
  return legendHeight(layOutLegend(legendEntries(drawing, locale), width));
}

void paintExportHeader(QPainter& painter, const QRect& area, const ExportHeader& header) {
  painter.save();
  painter.fillRect(area, colours::kBackground);
  paintHeader(painter, header, area);
  painter.restore();
}

void paintExportLegend(QPainter& painter, const QRect& area, const HistoryDrawing& drawing,
                       const QLocale& locale, GraphParts* parts) {
  painter.save();
  painter.fillRect(area, colours::kBackground);
  paintLegend(painter, layOutLegend(legendEntries(drawing, locale), area.width()), area.topLeft(),
              parts);
  painter.restore();
}

QImage exportPicture(const HistoryDrawing& drawing, QSize graphSize, qreal devicePixelRatio,
                     const ExportHeader& header, const QLocale& locale) {
  const int width = graphSize.width();
  const int headerHeight = exportHeaderHeight(header, width);
  const int legendTop = headerHeight + graphSize.height();
  const QSize size(width, legendTop + exportLegendHeight(drawing, width, locale));
  QImage image(size * devicePixelRatio, QImage::Format_RGB32);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(colours::kBackground);
  QPainter painter(&image);
  paintExportHeader(painter, QRect(0, 0, width, headerHeight), header);
  drawing.paint(painter, QRect(QPoint(0, headerHeight), graphSize));
  paintExportLegend(painter, QRect(0, legendTop, width, size.height() - legendTop), drawing,
                    locale);
  return image;
}

}  // namespace history
