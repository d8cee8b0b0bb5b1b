/*
 * Turns one file's loudness history into a drawing and fits it into a report page. graphDrawing
 * picks the marks and yields the drawing, graphWithLegendHeight gives the height a layout must
 * reserve for it, and drawGraph paints graph and legend into that area. The last two must be given
 * the same width and graph height, since drawGraph works the legend's height back out of the area.
 */
#include "report/ReportGraph.h"

#include <QLocale>
#include <cmath>

#include "audio/verdict/TargetLevel.h"
#include "report/PdfCurveForms.h"
#include "report/ShapedText.h"
#include "ui/history/HistoryExport.h"
#include "ui/history/HistoryVerdict.h"

namespace report {

namespace {

// The graph's width in its own logical pixels, so that its fixed margins and 11-pixel labels
// keep the window's proportions on the page, about 7 pt there.
constexpr qreal kGraphLogicalWidth = 780.0;

const std::shared_ptr<const history::HistoryFeed>& emptyFeed() {
  static const auto empty = std::make_shared<const history::HistoryFeed>();
  return empty;
}

}  // namespace

bool ReportGraphParts::drawBars(QPainter& painter, const std::vector<QRectF>& bars,
                                const QColor& colour) {
  // Without curves_ nothing is drawn and the result is false.
  return curves_ != nullptr && curves_->drawBars(painter, bars, colour);
}

bool ReportGraphParts::drawLabel(QPainter& painter, const QRect& rect, int flags,
                                 const QString& text) {
  return text_.drawInRect(painter, rect, flags, text, painter.font());
}

history::HistoryDrawing graphDrawing(const FileReport& file) {
  const auto& feed = file.history != nullptr ? file.history : emptyFeed();
  if (!file.graphSpecification) {
    history::HistoryDecorations decorations;
    decorations.targetLufs = file.targetLufs;
    return history::HistoryDrawing(feed, decorations);
  }
  const verdict::Specification& specification = *file.graphSpecification;
  // A specification without a target level of its own falls back to the file's target.
  const double target = verdict::targetLevelOf(specification).value_or(file.targetLufs);
  verdict::Verdict judged;
  bool found = false;
  // The loop runs to the end, so if two verdicts share the id the last one counts.
  for (const verdict::Verdict& verdict : file.verdicts) {
    if (verdict.specId == specification.id) {
      judged = verdict;
      found = true;
    }
  }
  // The graph's specification need not be among those the file was judged by; the verdict for the
  // marks is then made here from the history's own values.
  if (!found) judged = verdict::judge(specification, history::measuredValuesOf(*feed));
  return history::HistoryDrawing(feed,
                                 history::decorationsFor(specification, judged, *feed, target));
}

qreal graphWithLegendHeight(const history::HistoryDrawing& drawing, qreal width,
                            qreal graphHeight) {
  // At a width of 390 the scale is 0.5, so a legend 40 logical pixels tall adds 20 to the height.
  const qreal scale = width / kGraphLogicalWidth;
  return graphHeight +
         history::exportLegendHeight(drawing, static_cast<int>(kGraphLogicalWidth), QLocale::c()) *
             scale;
}

void drawGraph(QPainter& painter, const QRectF& area, qreal graphHeight,
               const history::HistoryDrawing& drawing, history::GraphParts* parts) {
  const qreal scale = area.width() / kGraphLogicalWidth;
  const int width = static_cast<int>(kGraphLogicalWidth);
  // Back from page units to logical pixels: 150 on the page at scale 0.5 is 300 here.
  const int height = static_cast<int>(std::lround(graphHeight / scale));
  // The legend takes the rest of area, as graphWithLegendHeight made it: its height is not
  // laid out again.
  const int legendHeight = static_cast<int>(std::lround((area.height() - graphHeight) / scale));
  painter.save();
  // The move comes before the scaling because topLeft is in page units; the other way round the
  // offset would shrink with the graph.
  painter.translate(area.topLeft());
  painter.scale(scale, scale);
  drawing.paint(painter, QRect(0, 0, width, height), parts);
  history::paintExportLegend(painter, QRect(0, height, width, legendHeight), drawing, QLocale::c(),
                             parts);
  painter.restore();
}

}  // namespace report
