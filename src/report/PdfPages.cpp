/*
 * Lays out sections of blocks on A4 pages and draws them through one painter. Callers fill the
 * sections that addSection returns; planSection then assigns their blocks to pages, and drawPages
 * draws each page's header, footer and blocks. print does this once for everything and ends the
 * document, while printNow does it for the sections so far and can be called again, with finish to
 * be called after the last. Planned pages point into sections_, so the sections must stay
 * unchanged until they are drawn.
 */
#include "report/PdfPages.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <cassert>
#include <string>

namespace report {

namespace {

constexpr int kPointsPerInch = 72;  // the writer's resolution: one device unit a point
constexpr qreal kMarginMm = 18.0;
constexpr qreal kHeaderHeight = 22.0;  // points above the content, below the top margin
constexpr qreal kFooterHeight = 20.0;
const QString kTitle = QStringLiteral("Loudness report");  // the header's left-hand side

// "i", "iv", "xii": numbers from 1 to 3999 in lower-case Roman numerals, the usual numbers
// of the pages placed before page 1; other numbers in digits.
std::string romanNumeral(int number) {
  if (number < 1 || number > 3999) return std::to_string(number);
  static constexpr std::pair<int, const char*> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string text;
  // Takes the largest value that still fits, over and over; the pairs such as 9 and 4 in the table
  // prevent runs of four. 14 gives "x", leaving 4, then "iv": "xiv".
  for (const auto& [value, digits] : kDigits) {
    for (; number >= value; number -= value) text += digits;
  }
  return text;
}

QFont face(qreal points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace

PdfPages::PdfPages(QPdfWriter& writer, QString runningText)
    : writer_(writer), runningText_(std::move(runningText)), shapedText_(&writer) {
  // The resolution comes first because the font metrics below are taken for this writer and must
  // measure in the same points as the layout.
  writer_.setResolution(kPointsPerInch);
  writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                    QPageLayout::Millimeter));
  fonts_ = {face(9.0, false), face(7.5, false), face(10.0, true), face(8.0, true),
            face(11.0, true), face(13.0, true), face(15.0, true)};
  // The area inside the margins, whose top left corner is the painter's origin: about 493 by 740
  // points. The content then runs from y = 22 to about 720, with the header above and the footer
  // below.
  const QRect paint = writer_.pageLayout().paintRectPixels(kPointsPerInch);
  content_ =
      QRectF(0.0, kHeaderHeight, paint.width(), paint.height() - kHeaderHeight - kFooterHeight);
  // The header is the same on every page.
  const QFontMetricsF metrics(fonts_.small, &writer_);
  // The running text gets what the title leaves of the width, less a gap of 24 points, and is cut
  // with an ellipsis if longer.
  running_ = metrics.elidedText(runningText_, Qt::ElideRight,
                                content_.width() - metrics.horizontalAdvance(kTitle) - 24.0);
  runningWidth_ = metrics.horizontalAdvance(running_);
}

Section& PdfPages::addSection(QString name) {
  sections_.push_back({std::move(name), {}});
  return sections_.back();
}

void PdfPages::planSection(const Section& section, std::vector<Page>& pages) const {
  // A section starts on a new page, even when it has no blocks.
  pages.push_back({&section, {}});
  qreal y = content_.top();
  for (std::size_t i = 0; i < section.blocks.size(); ++i) {
    const Block& block = section.blocks[i];
    // What must fit below: the block, and the next one with it when it keeps with it. A
    // block taller than a page is placed all the same, on a page of its own.
    qreal needed = block.height;
    // The chain goes on for as long as blocks keep with their next: a heading of 20 points, a
    // table head of 15 and a row of 12, the first two keeping, need 47 together, so the heading is
    // not left alone at a page's foot.
    for (std::size_t next = i;
         next + 1 < section.blocks.size() && section.blocks[next].keepWithNext; ++next) {
      needed += section.blocks[next + 1].height;
    }
    // A page that is still empty is not left for another, since a block too tall for it would fit
    // no better there and a blank page would result.
    if (y + needed > content_.bottom() && !pages.back().blocks.empty()) {
      pages.push_back({&section, {}});
      y = content_.top();
      // A block that opens a continued page can bring a head to repeat above it, such as a table's
      // column titles. The block owns that head; the page just points to it.
      if (block.repeatedHead) {
        pages.back().blocks.push_back({block.repeatedHead.get(), y});
        y += block.repeatedHead->height;
      }
    }
    pages.back().blocks.push_back({&block, y});
    y += block.height;
  }
}

void PdfPages::drawFrame(const Page& page, const QString& pageText) {
  QPainter& painter = *painter_;
  const QFontMetricsF metrics(fonts_.small, &writer_);
  painter.setFont(fonts_.small);
  painter.setPen(colours::kCaption);
  const qreal width = content_.width();
  // Text is placed by its baseline, so the font's ascent puts the top of the header at y = 0.
  const qreal headerBaseline = metrics.ascent();
  shapedText_.draw(painter, QPointF(0.0, headerBaseline), kTitle, fonts_.small);
  shapedText_.draw(painter, QPointF(width - runningWidth_, headerBaseline), running_, fonts_.small);
  painter.fillRect(QRectF(0.0, headerBaseline + metrics.descent() + 2.0, width, 0.6),
                   colours::kRule);

  const qreal footerTop = content_.bottom() + 6.0;
  painter.fillRect(QRectF(0.0, footerTop, width, 0.3), colours::kHairline);
  const qreal footerBaseline = footerTop + 4.0 + metrics.ascent();
  // The page number is measured first, and the section's name is shortened in its middle to what
  // remains.
  const qreal pageWidth = metrics.horizontalAdvance(pageText);
  shapedText_.draw(painter, QPointF(width - pageWidth, footerBaseline), pageText, fonts_.small);
  shapedText_.draw(
      painter, QPointF(0.0, footerBaseline),
      metrics.elidedText(page.section->name, Qt::ElideMiddle, width - pageWidth - 24.0),
      fonts_.small);
}

void PdfPages::drawPages(const std::vector<Page>& pages, int firstNumber, PageNumbering numbering) {
  // The painter is made at the first drawing and kept between calls, so that successive printNow
  // calls continue one document.
  if (painter_ == nullptr) painter_ = std::make_unique<QPainter>(&writer_);
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    // The writer begins with a page open, so a new one is asked for before every page but the
    // document's first. pagesDrawn_ counts across calls for this reason.
    if (pagesDrawn_ > 0) writer_.newPage();
    ++pagesDrawn_;
    const int number = firstNumber + i;
    QString pageText;
    switch (numbering) {
      case PageNumbering::OfTotal:
        pageText = QStringLiteral("Page %1 of %2").arg(number).arg(firstNumber + count - 1);
        break;
      case PageNumbering::Running: pageText = QStringLiteral("Page %1").arg(number); break;
      case PageNumbering::Roman:
        pageText = QStringLiteral("Page ") + QString::fromStdString(romanNumeral(number));
        break;
    }
    // The page's text is drawn last, in a few runs (ShapedText.h).
    shapedText_.startBatch();
    drawFrame(pages[i], pageText);
    for (const Placed& placed : pages[i].blocks) {
      // Saving and restoring keeps a block's pen, font or clip from reaching the next block or the
      // text batch.
      painter_->save();
      placed.block->draw(
          *painter_, QRectF(content_.left(), placed.top, content_.width(), placed.block->height));
      painter_->restore();
    }
    shapedText_.drawBatch(*painter_);
  }
}

void PdfPages::print() {
  // All sections are planned before drawing starts, because each footer names the total.
  std::vector<Page> pages;
  for (const Section& section : sections_) planSection(section, pages);
  drawPages(pages, 1, PageNumbering::OfTotal);
  finish();
}

int PdfPages::printNow(int firstNumber, PageNumbering numbering) {
  // More sections may follow this call, so a total is not known here.
  assert(numbering != PageNumbering::OfTotal);
  std::vector<Page> pages;
  for (const Section& section : sections_) planSection(section, pages);
  drawPages(pages, firstNumber, numbering);
  // Cleared after drawing, as pages points into the sections. The count returned lets the caller
  // go on numbering: two pages from number 4 make the next one 6.
  sections_.clear();
  return static_cast<int>(pages.size());
}

void PdfPages::finish() {
  // Ending the painter completes the PDF. Without a painter, because no page was drawn or finish
  // has already run, this does nothing.
  if (painter_ != nullptr) painter_->end();
  painter_.reset();
}

}  // namespace report
