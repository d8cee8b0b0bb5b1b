/*
 * Gets a finished report onto disk, in one go or file by file. writePdf renders the whole PDF in
 * memory and then hands it to writeExportFile. PdfReportFile is opened, fed through add and closed
 * by finish, with its stream writing into an Output that is either a temporary file or a memory
 * buffer. Failures come back as words through failed.
 */
#include "report/WritePdf.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "report/ExportFile.h"
#include "report/PdfDocument.h"
#include "report/PdfPages.h"
#include "report/PdfReportStream.h"

namespace report {

namespace {

// Returns false so that a caller can set the reason and leave in one statement.
bool failed(std::string* error, const QString& why) {
  if (error != nullptr) *error = why.toStdString();
  return false;
}

}  // namespace

void loadReportFaces() {
  QBuffer unused;
  // The buffer only gives the writer somewhere to write; its bytes are dropped on return.
  unused.open(QIODevice::WriteOnly);
  QPdfWriter writer(&unused);
  PdfPages pages(writer, QString());
  const Fonts& fonts = pages.fonts();
  for (const QFont* font : {&fonts.body, &fonts.small, &fonts.strong, &fonts.tableHead,
                            &fonts.heading, &fonts.value, &fonts.title}) {
    // Measuring one character makes Qt resolve and load the face, which merely holding a QFont
    // does not do.
    QFontMetricsF(*font, pages.device()).horizontalAdvance(QStringLiteral("0"));
  }
}

// Where a streamed report's bytes go: a regular file (or a new one) through a temporary file
// renamed into place by commit, else (a named pipe, a character device) into memory, written
// out by writeExportFile at the end, which refuses what it cannot write.
struct PdfReportFile::Output {
  QString path;
  std::unique_ptr<QSaveFile> file;
  QByteArray bytes;
  QBuffer buffer{&bytes};

  // The cast gives both branches of the conditional the common base type.
  QIODevice& device() { return file ? static_cast<QIODevice&>(*file) : buffer; }
  QString commit() {
    // An empty string means success here, both from writeExportFile and from commit itself.
    if (!file) return writeExportFile(path, bytes);
    if (!file->commit()) return file->errorString();
    return {};
  }
};

std::unique_ptr<PdfReportFile> PdfReportFile::open(const std::string& path, std::string* error) {
  const QString name = QString::fromStdString(path);
  if (name.toStdString() != path) {
    failed(error, QStringLiteral("its name is not UTF-8"));
    return nullptr;
  }
  if (!PdfReportStream::canPutSummaryFirst()) {
    failed(error, QStringLiteral("this PDF writer's pages cannot be reordered"));
    return nullptr;
  }
  auto output = std::make_unique<Output>();
  output->path = name;
  struct stat status {};
  const bool exists = ::stat(QFile::encodeName(name).constData(), &status) == 0;
  // A path that does not exist yet is fine and becomes a new file. Another error, such as a folder
  // that may not be searched, ends here with the system's words.
  if (!exists && errno != ENOENT) {
    failed(error, QString::fromLocal8Bit(std::strerror(errno)));
    return nullptr;
  }
  // stat follows symbolic links, so a link to a regular file counts as one.
  if (!exists || S_ISREG(status.st_mode)) {
    output->file = std::make_unique<QSaveFile>(name);
    if (!output->file->open(QIODevice::WriteOnly)) {
      failed(error, output->file->errorString());
      return nullptr;
    }
  } else {
    output->buffer.open(QIODevice::WriteOnly);
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<PdfReportFile>(new PdfReportFile(std::move(output)));
}

// output_ is declared before stream_ and so is set first; the stream is built on its device. The
// device lives on the heap with Output and stays put when the pointer is moved.
PdfReportFile::PdfReportFile(std::unique_ptr<Output> output)
    : output_(std::move(output)),
      stream_(std::make_unique<PdfReportStream>(output_->device(), currentReportInfo())) {}

// The stream ends before its output; a temporary file never committed is removed.
PdfReportFile::~PdfReportFile() { stream_.reset(); }

void PdfReportFile::add(FileReport file) { stream_->add(std::move(file)); }

bool PdfReportFile::finish(std::string* error) {
  if (!stream_->anyMeasured()) return failed(error, QStringLiteral("no file was measured"));
  QString why;
  // The stream has to end before the commit, which puts in place only what has been written by
  // then. Returning early leaves the temporary file uncommitted and the target untouched.
  if (!stream_->finish(&why)) return failed(error, why);
  why = output_->commit();
  if (!why.isEmpty()) return failed(error, why);
  return true;
}

bool writePdf(const std::string& path, const std::vector<FileReport>& files, std::string* error) {
  // An empty failure text marks a measured file; one of them is enough for a report.
  const bool anyMeasured = std::any_of(files.begin(), files.end(),
                                       [](const FileReport& file) { return file.failure.empty(); });
  if (!anyMeasured) return failed(error, QStringLiteral("no file was measured"));
  const QString name = QString::fromStdString(path);
  // Qt names files in text: a byte that is not UTF-8 would name another file (U+FFFD).
  if (name.toStdString() != path) return failed(error, QStringLiteral("its name is not UTF-8"));
  // Checked before rendering, so a hopeless path costs no layout work.
  if (QFileInfo(name).isDir()) return failed(error, QStringLiteral("it is a folder"));
  // The PDF is complete in memory before the path is written to, so a failed rendering leaves it
  // as it was.
  const QByteArray bytes = renderPdf(files, currentReportInfo());
  if (bytes.isEmpty()) return failed(error, QStringLiteral("the PDF could not be made"));
  const QString why = writeExportFile(name, bytes);
  if (!why.isEmpty()) return failed(error, why);
  return true;
}

}  // namespace report
