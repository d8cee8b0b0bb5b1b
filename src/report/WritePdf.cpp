#include "report/WritePdf.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <algorithm>

#include "report/ExportFile.h"
#include "report/PdfDocument.h"
#include "report/PdfPages.h"

namespace report {

namespace {

bool failed(std::string* error, const QString& why) {
  if (error != nullptr) *error = why.toStdString();
  return false;
}

}  // namespace

void loadReportFaces() {
  QBuffer unused;
  unused.open(QIODevice::WriteOnly);
  QPdfWriter writer(&unused);
  PdfPages pages(writer, QString());
  const Fonts& fonts = pages.fonts();
  for (const QFont* font : {&fonts.body, &fonts.small, &fonts.strong, &fonts.tableHead,
                            &fonts.heading, &fonts.value, &fonts.title}) {
    QFontMetricsF(*font, pages.device()).horizontalAdvance(QStringLiteral("0"));
  }
}

bool writePdf(const std::string& path, const std::vector<FileReport>& files, std::string* error) {
  const bool anyMeasured = std::any_of(files.begin(), files.end(),
                                       [](const FileReport& file) { return file.failure.empty(); });
  if (!anyMeasured) return failed(error, QStringLiteral("no file was measured"));
  const QString name = QString::fromStdString(path);
  // Qt names files in text: a byte that is not UTF-8 would name another file (U+FFFD).
  if (name.toStdString() != path) return failed(error, QStringLiteral("its name is not UTF-8"));
  if (QFileInfo(name).isDir()) return failed(error, QStringLiteral("it is a folder"));
  const QByteArray bytes = renderPdf(files, currentReportInfo());
  if (bytes.isEmpty()) return failed(error, QStringLiteral("the PDF could not be made"));
  const QString why = writeExportFile(name, bytes);
  if (!why.isEmpty()) return failed(error, why);
  return true;
}

}  // namespace report
