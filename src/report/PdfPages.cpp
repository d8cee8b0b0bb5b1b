#include "report/PdfPages.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>

namespace report {

namespace {

constexpr int kPointsPerInch = 72;  // the writer's resolution: one device unit a point
constexpr qreal kMarginMm = 18.0;
constexpr qreal kHeaderHeight = 22.0;  // points above the content, below the top margin
constexpr qreal kFooterHeight = 20.0;

QFont face(qreal points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace

PdfPages::PdfPages(QPdfWriter& writer, QString runningText)
    : writer_(writer), runningText_(std::move(runningText)) {
  writer_.setResolution(kPointsPerInch);
  writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                    QPageLayout::Millimeter));
  fonts_ = {face(9.0, false), face(7.5, false), face(10.0, true), face(8.0, true),
            face(11.0, true), face(13.0, true), face(15.0, true)};
  const QRect paint = writer_.pageLayout().paintRectPixels(kPointsPerInch);
  content_ =
      QRectF(0.0, kHeaderHeight, paint.width(), paint.height() - kHeaderHeight - kFooterHeight);
}

Section& PdfPages::addSection(QString name) {
  sections_.push_back({std::move(name), {}});
  return sections_.back();
}

std::vector<PdfPages::Page> PdfPages::plan() const {
  std::vector<Page> pages;
  for (const Section& section : sections_) {
    pages.push_back({&section, {}});
    qreal y = content_.top();
    for (std::size_t i = 0; i < section.blocks.size(); ++i) {
      const Block& block = section.blocks[i];
      // What must fit below: the block, and the next one with it when it keeps with it. A
      // block taller than a page is placed all the same, on a page of its own.
      qreal needed = block.height;
      for (std::size_t next = i;
           next + 1 < section.blocks.size() && section.blocks[next].keepWithNext; ++next) {
        needed += section.blocks[next + 1].height;
      }
      if (y + needed > content_.bottom() && !pages.back().blocks.empty()) {
        pages.push_back({&section, {}});
        y = content_.top();
        if (block.repeatedHead) {
          pages.back().blocks.push_back({block.repeatedHead.get(), y});
          y += block.repeatedHead->height;
        }
      }
      pages.back().blocks.push_back({&block, y});
      y += block.height;
    }
  }
  return pages;
}

void PdfPages::drawFrame(QPainter& painter, const Page& page, int number, int count) const {
  const QFontMetricsF metrics(fonts_.small, &writer_);
  painter.setFont(fonts_.small);
  painter.setPen(colours::kCaption);
  const qreal width = content_.width();
  const qreal headerBaseline = metrics.ascent();
  const QString title = QStringLiteral("Loudness report");
  painter.drawText(QPointF(0.0, headerBaseline), title);
  const QString running = metrics.elidedText(runningText_, Qt::ElideRight,
                                             width - metrics.horizontalAdvance(title) - 24.0);
  painter.drawText(QPointF(width - metrics.horizontalAdvance(running), headerBaseline), running);
  painter.fillRect(QRectF(0.0, headerBaseline + metrics.descent() + 2.0, width, 0.6),
                   colours::kRule);

  const qreal footerTop = content_.bottom() + 6.0;
  painter.fillRect(QRectF(0.0, footerTop, width, 0.3), colours::kHairline);
  const qreal footerBaseline = footerTop + 4.0 + metrics.ascent();
  const QString pageText = QStringLiteral("Page %1 of %2").arg(number).arg(count);
  const qreal pageWidth = metrics.horizontalAdvance(pageText);
  painter.drawText(QPointF(width - pageWidth, footerBaseline), pageText);
  painter.drawText(
      QPointF(0.0, footerBaseline),
      metrics.elidedText(page.section->name, Qt::ElideMiddle, width - pageWidth - 24.0));
}

void PdfPages::print() {
  const std::vector<Page> pages = plan();
  QPainter painter(&writer_);
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    if (i > 0) writer_.newPage();
    drawFrame(painter, pages[i], i + 1, count);
    for (const Placed& placed : pages[i].blocks) {
      painter.save();
      placed.block->draw(
          painter, QRectF(content_.left(), placed.top, content_.width(), placed.block->height));
      painter.restore();
    }
  }
}

}  // namespace report
