// The loudness history's own window: the numbers (integrated, maxima, PLR) over the graph,
// the readout of the pointer's time and levels under it, and the chooser of a target or a
// specification with the two exports and the PDF report below. A chosen delivery specification adds
// its verdict line over the graph and its band, ceiling and marked stretches to it; with none,
// neither shows. A second, resizable window that remembers its size and place and the choice; the
// main window keeps its fixed design. It shows what it is fed and reports presses in the graph as
// times; it never calls the audio library. UI thread only.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>

#include "audio/verdict/Verdict.h"
#include "report/FileReport.h"
#include "ui/history/HistoryExplorer.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryGraph.h"
#include "ui/history/TargetChooser.h"

class QHBoxLayout;

namespace history {

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, kept above owner and closed with it. The specifications are read
  // from their bundled file and the target and specification chosen from the settings here,
  // the size and place when it is first shown.
  explicit HistoryWindow(QWidget* owner);
  ~HistoryWindow() override;

  void setFeed(std::shared_ptr<const HistoryFeed> feed);
  // What the report says of the loaded file besides its history (HistoryReport.h); null
  // when it was not measured, and "Save report…" is then disabled.
  void setReportFacts(std::shared_ptr<const report::FileReport> facts);
  // Seconds from the start of the file, or empty when nothing plays.
  void setPlayPosition(std::optional<double> seconds) {
    graph_->setPlayPosition(seconds);
    explorer_->setPlayPosition(seconds);
  }

  // The verdict of the chosen delivery specification on the feed; empty when none is chosen or the
  // feed holds no measurement (the verdict line then says so, with the feed's reason).
  const std::optional<verdict::Verdict>& verdict() const { return verdict_; }

  // The PNG export's picture: the header (the file, its values, the verdict), the graph at
  // its size times devicePixelRatio, and the legend (HistoryExport.h).
  QImage exportImage(qreal devicePixelRatio) const;

  // Write the picture above as PNG (at the screen's pixel ratio) or the history as CSV
  // (see HistoryCsv.h) to path: a file is replaced whole or not at all, a named pipe or a
  // device written straight, never replaced (ExportFile.h). Return an empty string, or what
  // went wrong.
  QString savePng(const QString& path) const;
  QString saveCsv(const QString& path) const;
  // Writes the loaded file's PDF report (src/report) with the history, the chosen target or
  // specification and its verdict to path, as the exports are written. Returns an empty
  // string, or what went wrong.
  QString saveReport(const QString& path) const;

  HistoryGraph* graph() const { return graph_; }
  // Zoom, scroll, overview, relative scale, true peaks and distribution (HistoryExplorer.h).
  HistoryExplorer* explorer() const { return explorer_; }
  TargetChooser* targetChooser() const { return target_; }
  QLabel* readout() const { return readout_; }
  QLabel* verdictLine() const { return verdictLine_; }
  QPushButton* savePngButton() const { return savePngButton_; }
  QPushButton* saveCsvButton() const { return saveCsvButton_; }
  QPushButton* saveReportButton() const { return saveReportButton_; }
  // The export's file chooser, shared by both exports; made when first asked for (it is the
  // costliest part of the window).
  QFileDialog* exportDialog();

 signals:
  // A press in the graph at a time, seconds.
  void pressedAt(double seconds);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* addNumber(QHBoxLayout* row, const QString& caption, const QString& name,
                    const QColor& colour);
  void showNumbers();
  // The verdict, the graph's decorations and the verdict line, from the feed and the choice.
  void showChoice();
  void showVerdictLine(const QString& text, const QColor& colour);
  void placeFirstTime();
  // Asks for a file name ending in suffix; empty when cancelled.
  QString chooseExportFile(const QString& title, const QString& filter, const QString& suffix);
  void exportPng();
  void exportCsv();
  void exportReport();
  void reportSaveFailure(const QString& error);

  std::shared_ptr<const HistoryFeed> feed_;
  HistoryGraph* graph_;
  HistoryExplorer* explorer_;
  TargetChooser* target_;
  QLabel* integrated_ = nullptr;
  QLabel* maxMomentary_ = nullptr;
  QLabel* maxShortTerm_ = nullptr;
  QLabel* plr_ = nullptr;
  QLabel* readout_;
  QLabel* verdictLine_;
  std::optional<verdict::Verdict> verdict_;
  QPushButton* savePngButton_;
  QPushButton* saveCsvButton_;
  QPushButton* saveReportButton_;
  std::shared_ptr<const report::FileReport> reportFacts_;
  QFileDialog* exportDialog_ = nullptr;
  bool placed_ = false;
};

}  // namespace history
