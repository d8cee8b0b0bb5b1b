// The report's pages: A4 with margins, a running header (what the report is, its date and the
// program's version) and footer (the section's name and the page's number), and sections of
// blocks placed top down, a block that does not fit going whole to the next page (under its
// table's head again, when it is a table's row). A section's blocks are planned before any of
// its pages is drawn. A whole document drawn at once (print) knows its page count: "Page n of
// N"; one drawn a section at a time as its parts come (printNow) counts its pages as it goes.
// One thread: the writer's.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "report/ShapedText.h"
#include "report/TextLines.h"

namespace report {

namespace colours {
inline const QColor kText(24, 24, 24);
inline const QColor kHeading(0, 60, 110);
inline const QColor kCaption(96, 96, 96);
inline const QColor kRule(0, 60, 110);
inline const QColor kHairline(200, 200, 200);
inline const QColor kPass(0, 122, 51);
inline const QColor kFail(192, 0, 0);
inline const QColor kUnmeasurable(168, 104, 0);
}  // namespace colours

// The faces, in points.
struct Fonts {
  QFont body;       // table cells, 9 pt
  QFont small;      // captions, paths, header and footer, 7.5 pt
  QFont strong;     // a delivery specification's name, 10 pt bold
  QFont tableHead;  // 8 pt bold
  QFont heading;    // 11 pt bold
  QFont value;      // a measured value, 13 pt bold
  QFont title;      // 15 pt bold
};

// A piece of a page: its height in points and how to draw it into its area (the content
// width, that height).
struct Block {
  qreal height = 0.0;
  std::function<void(QPainter&, const QRectF&)> draw;
  // Goes to the next page with the block after it rather than end a page alone (a heading,
  // a table's head).
  bool keepWithNext = false;
  // A table row's head, drawn again above the row when the row opens a new page.
  std::shared_ptr<const Block> repeatedHead = nullptr;
};

// How a page's footer numbers it.
enum class PageNumbering {
  OfTotal,  // "Page 3 of 12": every page is planned before the first is drawn
  Running,  // "Page 3": drawn before the page count is known
  Roman,    // "Page ii": the pages put before page 1 once the rest is drawn (a summary)
};

// Blocks that start on a new page.
struct Section {
  QString name;  // for the footer
  std::vector<Block> blocks;
};

class PdfPages {
 public:
  // runningText: the header's right-hand side (the date and the version).
  PdfPages(QPdfWriter& writer, QString runningText);

  QPaintDevice* device() { return &writer_; }
  const Fonts& fonts() const { return fonts_; }
  qreal contentWidth() const { return content_.width(); }
  // The lines of text drawn on these pages, shaped once for them all.
  ShapedText& shapedText() { return shapedText_; }

  // A new section, kept until it is printed; the reference stays valid until then.
  Section& addSection(QString name);
  // Plans the pages and draws them all, then ends the document.
  void print();

  // Draws the sections added since the last printNow, after every page drawn before, their
  // footers numbered from firstNumber on as numbering says (not OfTotal), then lets them go
  // with what their blocks hold. Returns how many pages they took.
  int printNow(int firstNumber, PageNumbering numbering);
  // Ends the document after printNow: the writer writes what follows its last page.
  void finish();

 private:
  struct Placed {
    const Block* block;
    qreal top;
  };
  struct Page {
    const Section* section;
    std::vector<Placed> blocks;
  };
  void planSection(const Section& section, std::vector<Page>& pages) const;
  void drawPages(const std::vector<Page>& pages, int firstNumber, PageNumbering numbering);
  void drawFrame(const Page& page, const QString& pageText);

  QPdfWriter& writer_;
  QString runningText_;
  QString running_;  // runningText_ as the header shows it, elided to fit
  qreal runningWidth_ = 0.0;
  Fonts fonts_;
  ShapedText shapedText_;
  QRectF content_;  // where blocks go, points
  std::deque<Section> sections_;
  std::unique_ptr<QPainter> painter_;  // from the first page drawn until the document ends
  int pagesDrawn_ = 0;
};

}  // namespace report
