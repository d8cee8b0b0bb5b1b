// The report's sections as blocks for PdfPages: the summary table of a batch (file,
// integrated, range, true peak and the verdict on each delivery specification) and a file's
// own section (its name, size, length and format, the values, the loudness history graph and
// every chosen delivery specification's verdict with its checks). A whole report
// (PdfDocument.h) and one drawn as its files come (PdfReportStream.h) lay out the same. The
// writer's thread.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "report/FileReport.h"
#include "report/PdfDocument.h"
#include "report/PdfPages.h"
#include "report/ReportGraph.h"
#include "ui/history/HistoryDrawing.h"

namespace report {

// The name a report shows for the file at path (UTF-8): its last component.
QString reportFileName(const std::string& path);

class ReportBuilder {
 public:
  // pages, info and curves outlive the builder; the graphs' dense curves are written as forms
  // through curves when given (PdfCurveForms.h).
  ReportBuilder(PdfPages& pages, const ReportInfo& info, PdfCurveForms* curves = nullptr);

  // The summary of files as a section of pages; a file that could not be measured has its
  // row saying why. Only the files' names, failures, values and verdicts are read.
  Section& addSummary(const std::vector<FileReport>& files);
  // A measured file's section.
  Section& addFile(const FileReport& file);

 private:
  // One table of the summary: the files, their values and the verdicts of columns.
  void addSummaryTable(Section& section, const std::vector<FileReport>& files,
                       const std::vector<const verdict::Verdict*>& columns);
  Block heading(const QString& text) const;
  Block keyValueRow(const QString& key, const QString& value) const;
  Block valueTiles(const Values& values) const;
  Block graph(std::shared_ptr<const history::HistoryDrawing> drawing);
  std::vector<Block> verdictBlocks(const verdict::Verdict& verdict) const;
  Block tableRow(const std::vector<qreal>& widths, const std::vector<QString>& cells,
                 const QFont& font, const std::vector<QColor>& cellColours, int maxLines,
                 bool ruleBelow) const;

  PdfPages& pages_;
  const ReportInfo& info_;
  ReportGraphParts graphParts_;  // the graphs' labels and curves
};

}  // namespace report
