#include "report/WritePdf.h"

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "report/PdfDocument.h"

namespace report {

namespace {

bool failed(std::string* error, const QString& why) {
  if (error != nullptr) *error = why.toStdString();
  return false;
}

}  // namespace

bool writePdf(const std::string& path, const std::vector<FileReport>& files, std::string* error) {
  const bool anyMeasured = std::any_of(files.begin(), files.end(),
                                       [](const FileReport& file) { return file.failure.empty(); });
  if (!anyMeasured) return failed(error, QStringLiteral("no file was measured"));
  const QString name = QString::fromStdString(path);
  if (QFileInfo(name).isDir()) return failed(error, QStringLiteral("it is a folder"));
  const QByteArray bytes = renderPdf(files, currentReportInfo());
  if (bytes.isEmpty()) return failed(error, QStringLiteral("the PDF could not be made"));
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return failed(error, file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return failed(error, why);
  }
  if (!file.commit()) return failed(error, file.errorString());
  return true;
}

}  // namespace report
