/*
 * Renders a whole report into memory: renderPdf puts a PDF writer on a byte buffer, has
 * ReportBuilder fill PdfPages, the summary ahead of the files, then lets PdfPages lay out and draw
 * everything in one go.
 */
#include "report/PdfDocument.h"

#include <QBuffer>
#include <QDateTime>
#include <QPdfWriter>

#include "report/PdfPages.h"
#include "report/ReportBuilder.h"

namespace report {

ReportInfo currentReportInfo() {
  return {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm t")),
          QStringLiteral(VELLACOR_VERSION)};
}

QString runningText(const ReportInfo& info) {
  return info.date + QStringLiteral("  \u00b7  Vellacor ") + info.version;
}

QString reportTitle(const std::vector<FileReport>& files) {
  return files.size() == 1 ? QStringLiteral("Loudness report: ") + reportFileName(files[0].fileName)
                           : QStringLiteral("Loudness report: %1 files").arg(files.size());
}

QByteArray renderPdf(const std::vector<FileReport>& files, const ReportInfo& info) {
  if (files.empty()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer and what draws on it live in this inner scope, so they are destroyed, and done
    // with the buffer, before bytes is returned.
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Vellacor ") + info.version);
    writer.setTitle(reportTitle(files));
    PdfPages pages(writer, runningText(info));
    ReportBuilder builder(pages, info);
    if (files.size() > 1) builder.addSummary(files);
    for (const FileReport& file : files) {
      if (file.failure.empty()) builder.addFile(file);
    }
    pages.print();
  }
  return bytes;
}

}  // namespace report
