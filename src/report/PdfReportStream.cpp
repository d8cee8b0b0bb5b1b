#include "report/PdfReportStream.h"

#include <QBuffer>
#include <algorithm>

#include "report/PdfPageOrder.h"

namespace report {

// What the writer writes, passed on to the output as it comes, with the document's first
// bytes (its catalog) and its last (from the end of the last page on: the page tree, the
// cross-reference table and the trailer) kept for the update that reorders its pages.
class PdfReportStream::KeptEnds : public QIODevice {
 public:
  explicit KeptEnds(QIODevice& out) : out_(out) { open(QIODevice::WriteOnly); }

  // From now on what is written is kept too: the writer is about to end the document.
  void keepTail() { keepingTail_ = true; }
  const QByteArray& head() const { return head_; }
  const QByteArray& tail() const { return tail_; }
  qint64 written() const { return written_; }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 length) override {
    constexpr qsizetype kHeadBytes = 4096;  // Qt's catalog follows a short information object
    if (head_.size() < kHeadBytes) {
      head_.append(data, std::min<qint64>(length, kHeadBytes - head_.size()));
    }
    if (keepingTail_) tail_.append(data, length);
    const qint64 done = out_.write(data, length);
    if (done > 0) written_ += done;
    return done;
  }

 private:
  QIODevice& out_;
  QByteArray head_;
  QByteArray tail_;
  qint64 written_ = 0;
  bool keepingTail_ = false;
};

PdfReportStream::PdfReportStream(QIODevice& out, ReportInfo info)
    : device_(std::make_unique<KeptEnds>(out)),
      writer_(std::make_unique<QPdfWriter>(device_.get())),
      info_(std::move(info)) {
  writer_->setCreator(QStringLiteral("Vellacor ") + info_.version);
  // Written first, before the files are known; a summary's update gives the count.
  writer_->setTitle(QStringLiteral("Loudness report"));
  pages_ = std::make_unique<PdfPages>(*writer_, runningText(info_));
  builder_ = std::make_unique<ReportBuilder>(*pages_, info_);
}

PdfReportStream::~PdfReportStream() {
  // The painter ends before the writer it paints on, and the writer before its device.
  pages_.reset();
  writer_.reset();
}

bool PdfReportStream::canPutSummaryFirst() {
  static const bool works = [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PdfReportStream probe(buffer, {QStringLiteral("-"), QStringLiteral("-")});
    for (const char* name : {"first.wav", "second.wav"}) {
      FileReport file;
      file.fileName = name;
      probe.add(std::move(file));
    }
    QString unused;
    return probe.finish(&unused) && bytes.startsWith("%PDF-") && bytes.endsWith("%%EOF\n");
  }();
  return works;
}

void PdfReportStream::add(FileReport file) {
  if (file.failure.empty()) {
    builder_->addFile(file);
    pagesDrawn_ += pages_->printNow(pagesDrawn_ + 1, PageNumbering::Running);
  }
  file.history.reset();
  file.graphSpecification.reset();
  rows_.push_back(std::move(file));
}

bool PdfReportStream::finish(QString* error) {
  int summaryPages = 0;
  if (rows_.size() > 1) {
    builder_->addSummary(rows_);
    summaryPages = pages_->printNow(1, PageNumbering::Roman);
  }
  device_->keepTail();
  pages_->finish();
  if (summaryPages == 0 || pagesDrawn_ == 0) return true;
  const QByteArray& head = device_->head();
  const QByteArray& tail = device_->tail();
  const std::string update = pagesFirstUpdate(
      std::string_view(head.constData(), static_cast<std::size_t>(head.size())),
      std::string_view(tail.constData(), static_cast<std::size_t>(tail.size())),
      static_cast<std::size_t>(device_->written()), summaryPages, reportTitle(rows_).toStdString());
  if (update.empty()) {
    if (error != nullptr) *error = QStringLiteral("the summary could not be put first");
    return false;
  }
  device_->write(update.data(), static_cast<qint64>(update.size()));
  return true;
}

}  // namespace report
