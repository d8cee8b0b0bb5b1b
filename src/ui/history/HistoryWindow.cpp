#include "ui/history/HistoryWindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

#include "audio/verdict/VerdictText.h"
#include "report/ExportFile.h"
#include "report/PdfDocument.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryCsv.h"
#include "ui/history/HistoryExport.h"
#include "ui/history/HistoryReport.h"
#include "ui/history/HistorySettings.h"
#include "ui/history/HistoryText.h"
#include "ui/history/HistoryVerdict.h"
#include "ui/history/SaveFailure.h"

namespace history {

namespace {

const QSize kFirstSize(900, 420);  // logical pixels, before the user sizes it
const auto kTitle = QStringLiteral("Loudness history");
const auto kReadoutHint = QStringLiteral("Point at the graph for the time and levels there");

// A strip on the graph's black, its text in colour.
void paintBlack(QWidget* widget, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colours::kBackground);
  palette.setColor(QPalette::WindowText, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

std::optional<double> widened(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

}  // namespace

HistoryWindow::HistoryWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      feed_(std::make_shared<const HistoryFeed>()),
      graph_(new HistoryGraph(this)),
      explorer_(new HistoryExplorer(this, graph_)),
      target_(new TargetChooser(this)),
      readout_(new QLabel(kReadoutHint, this)),
      verdictLine_(new QLabel(this)),
      savePngButton_(new QPushButton(QStringLiteral("Save graph as PNG..."), this)),
      saveCsvButton_(new QPushButton(QStringLiteral("Save history as CSV..."), this)),
      saveReportButton_(new QPushButton(QStringLiteral("Save report..."), this)) {
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(kTitle);
  // A secondary window: closing the main window still ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  readout_->setObjectName(QStringLiteral("HistoryReadout"));
  savePngButton_->setObjectName(QStringLiteral("SavePngButton"));
  saveCsvButton_->setObjectName(QStringLiteral("SaveCsvButton"));
  saveReportButton_->setObjectName(QStringLiteral("SaveReportButton"));
  saveReportButton_->setEnabled(false);

  auto* numbers = new QWidget(this);
  paintBlack(numbers, colours::kAxisText);
  auto* numberRow = new QHBoxLayout(numbers);
  integrated_ = addNumber(numberRow, QStringLiteral("Integrated"),
                          QStringLiteral("HistoryIntegrated"), colours::kIntegrated);
  maxMomentary_ = addNumber(numberRow, QStringLiteral("Max momentary"),
                            QStringLiteral("HistoryMaxMomentary"), colours::kMomentary);
  maxShortTerm_ = addNumber(numberRow, QStringLiteral("Max short-term"),
                            QStringLiteral("HistoryMaxShortTerm"), colours::kShortTerm);
  plr_ =
      addNumber(numberRow, QStringLiteral("PLR"), QStringLiteral("HistoryPlr"), colours::kPlayLine);
  numberRow->addStretch();

  // Under the numbers, in line with them; shown only while a delivery specification is chosen.
  verdictLine_->setObjectName(QStringLiteral("HistoryVerdict"));
  paintBlack(verdictLine_, colours::kAxisText);
  const QMargins numberMargins = numberRow->contentsMargins();
  verdictLine_->setContentsMargins(numberMargins.left(), 0, numberMargins.right(),
                                   numberMargins.bottom());
  verdictLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  verdictLine_->setWordWrap(true);
  verdictLine_->hide();

  paintBlack(readout_, colours::kAxisText);
  readout_->setContentsMargins(HistoryGraph::kLeftMargin, 2, 4, 4);

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(8, 6, 8, 4);
  controls->addWidget(target_);
  controls->addStretch();
  controls->addWidget(explorer_->viewButton());
  controls->addWidget(explorer_->wholeButton());
  // The exports on a row of their own, so that the window keeps its narrow width.
  auto* exports = new QHBoxLayout;
  exports->setContentsMargins(8, 0, 8, 8);
  exports->addStretch();
  exports->addWidget(savePngButton_);
  exports->addWidget(saveCsvButton_);
  exports->addWidget(saveReportButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(numbers);
  layout->addWidget(verdictLine_);
  explorer_->placeWithGraph(layout);
  layout->addWidget(readout_);
  layout->addLayout(controls);
  layout->addLayout(exports);

  target_->restoreChoice();
  connect(target_, &TargetChooser::valueChanged, this, &HistoryWindow::showChoice);
  connect(target_, &TargetChooser::specificationChanged, this, &HistoryWindow::showChoice);
  connect(graph_, &HistoryGraph::pressedAt, this, &HistoryWindow::pressedAt);
  connect(explorer_, &HistoryExplorer::pressedAt, this, &HistoryWindow::pressedAt);
  connect(graph_, &HistoryGraph::pointerAt, this, [this](double seconds) {
    readout_->setText(readoutText(*feed_, seconds, QLocale(), explorer_->readoutChoices()));
  });
  connect(graph_, &HistoryGraph::pointerLeft, this, [this] { readout_->setText(kReadoutHint); });
  connect(savePngButton_, &QPushButton::clicked, this, &HistoryWindow::exportPng);
  connect(saveCsvButton_, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
  connect(saveReportButton_, &QPushButton::clicked, this, &HistoryWindow::exportReport);
  setFeed(feed_);
}

HistoryWindow::~HistoryWindow() {
  // The main window's end takes this one with it, without a hide event.
  if (isVisible()) settings::saveGeometry(saveGeometry());
}

QLabel* HistoryWindow::addNumber(QHBoxLayout* row, const QString& caption, const QString& name,
                                 const QColor& colour) {
  auto* captionLabel = new QLabel(caption, this);
  auto* value = new QLabel(this);
  value->setObjectName(name);
  QPalette palette = value->palette();
  palette.setColor(QPalette::WindowText, colour);
  value->setPalette(palette);
  QFont bold = value->font();
  bold.setBold(true);
  value->setFont(bold);
  row->addWidget(captionLabel);
  row->addWidget(value);
  row->addSpacing(16);
  return value;
}

void HistoryWindow::setFeed(std::shared_ptr<const HistoryFeed> feed) {
  feed_ = feed != nullptr ? std::move(feed) : std::make_shared<const HistoryFeed>();
  graph_->setFeed(feed_);
  explorer_->setFeed(feed_);
  const QString name = QFileInfo(QString::fromStdString(feed_->fileName)).fileName();
  setWindowTitle(name.isEmpty() ? kTitle : kTitle + QStringLiteral(" \u2013 ") + name);
  readout_->setText(kReadoutHint);
  savePngButton_->setEnabled(feed_->hasCurves());
  saveCsvButton_->setEnabled(feed_->hasCurves());
  showNumbers();
  showChoice();
}

void HistoryWindow::setReportFacts(std::shared_ptr<const report::FileReport> facts) {
  reportFacts_ = std::move(facts);
  saveReportButton_->setEnabled(reportFacts_ != nullptr);
}

void HistoryWindow::showNumbers() {
  const QLocale locale;
  integrated_->setText(levelText(widened(feed_->integrated), "LUFS", locale));
  maxMomentary_->setText(levelText(widened(feed_->maxMomentary), "LUFS", locale));
  maxShortTerm_->setText(levelText(widened(feed_->maxShortTerm), "LUFS", locale));
  plr_->setText(levelText(feed_->peakToLoudness(), "dB", locale));
}

void HistoryWindow::showChoice() {
  const verdict::Specification* chosen = target_->specification();
  if (chosen == nullptr) {
    verdict_.reset();
    verdictLine_->hide();
    graph_->setDecorations(HistoryDecorations{.targetLufs = target_->value()});
    explorer_->followDecorations();
    return;
  }
  if (!hasMeasurement(*feed_)) {
    // The band and the ceiling show what the file will be judged against; the feed's reason
    // says why there is no verdict yet.
    verdict_.reset();
    graph_->setDecorations(decorationsFor(*chosen, verdict::Verdict{}, *feed_, target_->value()));
    showVerdictLine(
        QString::fromStdString(chosen->name + ": no verdict. " + feed_->reason).trimmed(),
        colours::kAxisText);
    return;
  }
  verdict_ = verdict::judge(*chosen, measuredValuesOf(*feed_));
  graph_->setDecorations(decorationsFor(*chosen, *verdict_, *feed_, target_->value()));
  explorer_->followDecorations();
  const std::string separator = QLocale().decimalPoint().toStdString();
  showVerdictLine(QString::fromStdString(verdict::verdictLine(*verdict_, separator)),
                  verdictColour(*verdict_));
}

void HistoryWindow::showVerdictLine(const QString& text, const QColor& colour) {
  verdictLine_->setText(text);
  QPalette palette = verdictLine_->palette();
  palette.setColor(QPalette::WindowText, colour);
  verdictLine_->setPalette(palette);
  verdictLine_->show();
}

void HistoryWindow::showEvent(QShowEvent* event) {
  placeFirstTime();
  QWidget::showEvent(event);
}

// Where the user left it; else as sized and placed before it showed; else below the main
// window, where it fits on the screen.
void HistoryWindow::placeFirstTime() {
  if (placed_) return;
  placed_ = true;
  if (restoreGeometry(settings::loadGeometry())) return;
  if (!testAttribute(Qt::WA_Resized)) resize(kFirstSize);
  QWidget* owner = parentWidget();
  if (owner == nullptr || testAttribute(Qt::WA_Moved)) return;
  const QPoint below = owner->frameGeometry().bottomLeft() + QPoint(0, 8);
  const QScreen* screen = owner->screen();
  if (screen != nullptr && screen->availableGeometry().contains(QRect(below, kFirstSize))) {
    move(below);
  }
}

void HistoryWindow::hideEvent(QHideEvent* event) {
  settings::saveGeometry(saveGeometry());
  QWidget::hideEvent(event);
}

QImage HistoryWindow::exportImage(qreal devicePixelRatio) const {
  const QLocale locale;
  return exportPicture(graph_->drawing(), graph_->size(), devicePixelRatio,
                       exportHeader(*feed_, verdict_, locale), locale);
}

QString HistoryWindow::savePng(const QString& path) const {
  return report::writePngFile(path, exportImage(graph_->devicePixelRatioF()));
}

QString HistoryWindow::saveCsv(const QString& path) const {
  return report::writeExportFile(path, QByteArray::fromStdString(historyCsv(*feed_)));
}

QString HistoryWindow::saveReport(const QString& path) const {
  if (reportFacts_ == nullptr) return QStringLiteral("The file was not measured.");
  const std::vector<report::FileReport> files = {
      windowReport(*reportFacts_, feed_, target_->value(), target_->specification(), verdict_)};
  const QByteArray bytes = report::renderPdf(files, report::currentReportInfo());
  if (bytes.isEmpty()) return QStringLiteral("The PDF report could not be made.");
  return report::writeExportFile(path, bytes);
}

QFileDialog* HistoryWindow::exportDialog() {
  if (exportDialog_ == nullptr) {
    exportDialog_ = new QFileDialog(this);
    exportDialog_->setObjectName(QStringLiteral("ExportDialog"));
    exportDialog_->setAcceptMode(QFileDialog::AcceptSave);
    exportDialog_->setFileMode(QFileDialog::AnyFile);
  }
  return exportDialog_;
}

QString HistoryWindow::chooseExportFile(const QString& title, const QString& filter,
                                        const QString& suffix) {
  const QFileInfo audio(QString::fromStdString(feed_->fileName));
  const QString base = audio.completeBaseName().isEmpty()
                           ? QStringLiteral("loudness-history")
                           : audio.completeBaseName() + QStringLiteral("-loudness");
  QFileDialog* dialog = exportDialog();
  dialog->setWindowTitle(title);
  dialog->setNameFilter(filter);
  dialog->setDefaultSuffix(suffix);
  if (!audio.fileName().isEmpty()) dialog->setDirectory(audio.absolutePath());
  dialog->selectFile(base + u'.' + suffix);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return {};
  }
  return dialog->selectedFiles().constFirst();
}

void HistoryWindow::exportPng() {
  const QString path =
      chooseExportFile(QStringLiteral("Save graph as PNG"), QStringLiteral("PNG images (*.png)"),
                       QStringLiteral("png"));
  if (path.isEmpty()) return;
  if (const QString error = savePng(path); !error.isEmpty())
    reportSaveFailure(path + u'\n' + error);
}

void HistoryWindow::exportCsv() {
  const QString path = chooseExportFile(QStringLiteral("Save history as CSV"),
                                        QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
  if (path.isEmpty()) return;
  if (const QString error = saveCsv(path); !error.isEmpty())
    reportSaveFailure(path + u'\n' + error);
}

void HistoryWindow::exportReport() {
  const QString path =
      chooseExportFile(QStringLiteral("Save report"), QStringLiteral("PDF documents (*.pdf)"),
                       QStringLiteral("pdf"));
  if (path.isEmpty()) return;
  if (const QString error = saveReport(path); !error.isEmpty())
    reportSaveFailure(path + u'\n' + error);
}

void HistoryWindow::reportSaveFailure(const QString& error) { showSaveFailure(this, error); }

}  // namespace history
