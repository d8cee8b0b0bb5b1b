#include "report/PdfReportStream.h"

#include <QBuffer>
#include <algorithm>

#include "report/PdfFormSwap.h"
#include "report/PdfPageOrder.h"

namespace report {

// What the writer writes, passed on to the output as it comes, with the document's first
// bytes (its catalog) kept, and its last (from the end of the last page on: the page tree, the
// cross-reference table and the trailer) held back until the end: for the update that
// reorders its pages, and for the offsets that the curves' forms, which replace their
// placeholders as they pass, move in the table. Offsets "as the writer counts" are those it
// writes in its table: the bytes it gave, before any was replaced.
class PdfReportStream::KeptEnds : public QIODevice, public SwappableOutput {
 public:
  explicit KeptEnds(QIODevice& out) : out_(out) { open(QIODevice::WriteOnly); }

  // From now on what is written is held back: the writer is about to end the document.
  void keepTail() {
    keepingTail_ = true;
    tailStart_ = given_;
  }
  // Passes on the tail held back, its table's offsets moved by the forms; false when they
  // moved and the table could not be read.
  bool passTail() {
    keepingTail_ = false;
    if (!shifts_.empty()) {
      const auto moved =
          shiftedTail(std::string_view(tail_.constData(), static_cast<std::size_t>(tail_.size())),
                      tailStart_, shifts_);
      if (!moved) {
        passOn(tail_.constData(), tail_.size());
        return false;
      }
      tail_ = QByteArray(moved->data(), static_cast<qsizetype>(moved->size()));
    }
    passOn(tail_.constData(), tail_.size());
    return true;
  }
  const QByteArray& head() const { return head_; }
  const QByteArray& tail() const { return tail_; }
  qint64 written() const { return written_; }
  bool isSequential() const override { return true; }

  void holdBack() override {
    holding_ = true;
    held_.clear();
    heldStart_ = given_;
  }
  bool swapHeldImage(const FormFrame& frame, std::string_view deflated) override {
    holding_ = false;
    if (held_.isEmpty()) return true;  // nothing drawn, nothing to replace
    const std::string_view held(held_.constData(), static_cast<std::size_t>(held_.size()));
    const auto image = imageObjectIn(held);
    if (!image) {
      passOn(held_.constData(), held_.size());
      return false;
    }
    const std::string form = formXObject(image->number, frame, deflated);
    passOn(held_.constData(), static_cast<qint64>(image->begin));
    passOn(form.data(), static_cast<qint64>(form.size()));
    passOn(held_.constData() + image->end, held_.size() - static_cast<qint64>(image->end));
    shifts_.push_back(
        {heldStart_ + image->end, static_cast<std::ptrdiff_t>(form.size()) -
                                      static_cast<std::ptrdiff_t>(image->end - image->begin)});
    return true;
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 length) override {
    given_ += static_cast<std::size_t>(length);
    if (holding_) {
      held_.append(data, length);
    } else if (keepingTail_) {
      tail_.append(data, length);
    } else {
      return passOn(data, length);
    }
    return length;
  }

 private:
  qint64 passOn(const char* data, qint64 length) {
    constexpr qsizetype kHeadBytes = 4096;  // Qt's catalog follows a short information object
    if (head_.size() < kHeadBytes) {
      head_.append(data, std::min<qint64>(length, kHeadBytes - head_.size()));
    }
    const qint64 done = out_.write(data, length);
    if (done > 0) written_ += done;
    return done;
  }

  QIODevice& out_;
  QByteArray head_;
  QByteArray tail_;
  qint64 written_ = 0;     // bytes passed on
  std::size_t given_ = 0;  // bytes the writer gave
  bool keepingTail_ = false;
  std::size_t tailStart_ = 0;  // where the tail starts, as the writer counts
  bool holding_ = false;
  QByteArray held_;
  std::size_t heldStart_ = 0;  // where what is held starts, as the writer counts
  std::vector<Shift> shifts_;  // the forms' changes of length, in order
};

PdfReportStream::PdfReportStream(QIODevice& out, ReportInfo info)
    : PdfReportStream(out, std::move(info), canWriteCurvesAsForms()) {}

PdfReportStream::PdfReportStream(QIODevice& out, ReportInfo info, bool curvesAsForms)
    : device_(std::make_unique<KeptEnds>(out)),
      writer_(std::make_unique<QPdfWriter>(device_.get())),
      info_(std::move(info)) {
  writer_->setCreator(QStringLiteral("Vellacor ") + info_.version);
  // Written first, before the files are known; a summary's update gives the count.
  writer_->setTitle(QStringLiteral("Loudness report"));
  pages_ = std::make_unique<PdfPages>(*writer_, runningText(info_));
  if (curvesAsForms) curveForms_ = std::make_unique<PdfCurveForms>(*device_);
  builder_ = std::make_unique<ReportBuilder>(*pages_, info_, curveForms_.get());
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

bool PdfReportStream::canWriteCurvesAsForms() {
  static const bool works = [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PdfReportStream probe(buffer, {QStringLiteral("-"), QStringLiteral("-")}, true);
    // A minute of history: more steps than the graph has columns, so a dense curve.
    auto feed = std::make_shared<history::HistoryFeed>();
    feed->lengthSeconds = 60.0;
    feed->measuredSeconds = 60.0;
    feed->stepSeconds = 0.1;
    for (int i = 0; i < 600; ++i) {
      feed->shortTerm.push_back(-23.0f + static_cast<float>(i % 7));
      feed->momentary.push_back(-23.0f - static_cast<float>(i % 5));
    }
    FileReport file;
    file.fileName = "probe.wav";
    file.history = feed;
    probe.add(std::move(file));
    QString unused;
    const bool finished = probe.finish(&unused) && !probe.curveForms_->failed();
    return finished &&
           crossReferencesHold(
               std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) &&
           bytes.contains("/Subtype /Form");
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
  const bool tailPassed = device_->passTail();
  if (!tailPassed || (curveForms_ != nullptr && curveForms_->failed())) {
    if (error != nullptr) *error = QStringLiteral("the graphs' curves could not be written");
    return false;
  }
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
