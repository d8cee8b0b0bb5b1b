// A batch's report drawn while its files are measured, rather than all after the last: each
// measured file's pages are drawn as its result comes, and its history let go; only what the
// summary shows of it is kept. At the end the summary (for more than one file) is drawn last
// and put first by an update appended to the document (PdfPageOrder.h). The page count is not
// known while pages are drawn, and the summary's length only at the end: the files' pages
// count "Page 1", "Page 2", ... and the summary's before them "Page i", "Page ii", as the
// document's page labels do. Bytes go out as the writer makes them, the dense curves' as forms
// of their own (PdfCurveForms.h), and the cross-reference table with the offsets those move,
// at the end. Made, fed and finished on the thread that owns the QGuiApplication.
#pragma once

#include <QIODevice>
#include <QPdfWriter>
#include <QString>
#include <memory>
#include <vector>

#include "report/FileReport.h"
#include "report/PdfCurveForms.h"
#include "report/PdfDocument.h"
#include "report/PdfPages.h"
#include "report/ReportBuilder.h"

namespace report {

class PdfReportStream {
 public:
  // out: open for writing, outlives the stream; it gets the document's bytes in order.
  PdfReportStream(QIODevice& out, ReportInfo info);
  ~PdfReportStream();
  PdfReportStream(const PdfReportStream&) = delete;
  PdfReportStream& operator=(const PdfReportStream&) = delete;

  // Whether this build's PDF writer lays its documents out so that the summary can be put
  // first; once a process, on a small document in memory. Without it the report is drawn
  // whole at the end (renderPdf).
  static bool canPutSummaryFirst();
  // Whether this build's PDF writer writes a placeholder image so that a dense curve can take
  // its place as a form XObject of its own (PdfCurveForms.h); once a process, on a small
  // document in memory. Without it the writer draws the curves itself, as for a window's report.
  static bool canWriteCurvesAsForms();

  // The next file of the report, in the order the summary lists them: a measured file's pages
  // are drawn now; a file that could not be measured is only a row of the summary.
  void add(FileReport file);
  bool anyMeasured() const { return pagesDrawn_ > 0; }
  // Draws the summary when there is more than one file, ends the document and appends the
  // update that puts the summary first. False with *error when that update cannot be made (the
  // document then ends with its summary). Once, after the last add.
  bool finish(QString* error);

 private:
  class KeptEnds;
  // curvesAsForms: the dense curves written as forms of their own.
  PdfReportStream(QIODevice& out, ReportInfo info, bool curvesAsForms);

  std::unique_ptr<KeptEnds> device_;  // between the writer and out
  std::unique_ptr<QPdfWriter> writer_;
  std::unique_ptr<PdfPages> pages_;
  std::unique_ptr<PdfCurveForms> curveForms_;  // null: the writer draws the curves
  ReportInfo info_;
  std::unique_ptr<ReportBuilder> builder_;
  std::vector<FileReport> rows_;  // the summary's, without their histories
  int pagesDrawn_ = 0;
};

}  // namespace report
