// The history window's PNG export as a picture that stands on its own: a header (the file's
// name, its values, the verdict of the chosen delivery specification), the graph as HistoryDrawing
// draws it, and a legend of what the graph shows. UI thread (it paints with Qt's fonts).
#pragma once

#include <QColor>
#include <QImage>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "audio/verdict/Verdict.h"
#include "ui/history/HistoryDrawing.h"
#include "ui/history/HistoryFeed.h"

class QPainter;

namespace history {

struct ExportHeader {
  QString fileName;  // without its folder; "No file" when there is none
  QString values;    // e.g. "Integrated -17.0 LUFS   LRA 17.0 LU   ...", in the locale's separator
  QString
      verdict;  // the verdict line as the window shows it; empty without a delivery specification
  QColor verdictColour;
};

// The header for feed and the verdict of the chosen delivery specification, if any.
ExportHeader exportHeader(const HistoryFeed& feed, const std::optional<verdict::Verdict>& verdict,
                          const QLocale& locale);

// The verdict line's colour: green for a pass, red for a failure, grey for a platform's
// preview or a verdict that could not be given.
QColor verdictColour(const verdict::Verdict& verdict);

// One entry of the legend: a swatch of the colour (a band, or a line of lineHeight logical
// pixels) and what it stands for.
struct LegendEntry {
  QColor colour;
  QString text;
  int lineHeight = 0;  // 0 for a band
};

// What drawing shows, in the legend's order: the momentary and short-term curves, the
// integrated level, the loudness range, the target, the tolerance band, the ceiling, the
// marked stretches; only those drawn.
std::vector<LegendEntry> legendEntries(const HistoryDrawing& drawing, const QLocale& locale);

// The whole picture at devicePixelRatio: header, then the graph in graphSize logical pixels,
// then the legend (its numbers in locale's separator), all graphSize's width.
QImage exportPicture(const HistoryDrawing& drawing, QSize graphSize, qreal devicePixelRatio,
                     const ExportHeader& header, const QLocale& locale);

// The header and the legend painted within area (logical pixels, area's width; heights as
// below), for a picture or a page of another kind; the painter's state is left as it was.
void paintExportHeader(QPainter& painter, const QRect& area, const ExportHeader& header);
// The legend's texts go through parts when given (HistoryDrawing.h).
void paintExportLegend(QPainter& painter, const QRect& area, const HistoryDrawing& drawing,
                       const QLocale& locale, GraphParts* parts = nullptr);

// The header's rows as painted in a picture width logical pixels wide, top down: the name,
// then the values and the verdict as they wrap (a reading never torn across two rows).
QStringList exportHeaderRows(const ExportHeader& header, int width);

// The header's and the legend's height (logical pixels) in a picture width logical pixels
// wide: long lines wrap, the legend's entries flow on to more rows.
int exportHeaderHeight(const ExportHeader& header, int width);
int exportLegendHeight(const HistoryDrawing& drawing, int width, const QLocale& locale);

}  // namespace history
