// The live meter's own window: what a capture device of the sound server hears now (a
// microphone, a line input, or the monitor of an output: what the computer plays), measured
// as it sounds. Seven values over the history graph of the history window, each refreshed
// every 100 ms; the source chooser, Pause, Reset and the overrun count; the graph's PNG, the
// history's CSV and the PDF report saved as for a file. Opened by the main window (L, the context
// menu); it measures while it shows and stops when it is closed.
//
// The graph shows the latest span chosen (a minute unless the user chose another), the newest
// sound at its right edge, and scrolls on as the sound goes on; the history window's explorer
// (HistoryExplorer.h: the scroll bar, the overview, the zoom, the View menu) looks back over the
// whole measurement, and a span scrolled back stays where it is put until scrolled to the end
// again. The chooser of a target or a delivery specification is the history window's, its choice
// shared with it: a delivery specification draws its band, ceiling and marked stretches, and the
// verdict line over the graph says what it makes of the sound so far (LiveVerdict.h).
//
// Threads: UI thread only. A source is listed and opened on SourceOpener's thread, and the
// capture and the meter run on the audio library's threads (measure::LiveMeasurement); a
// refresh only reads what they have measured, so the window never waits for the device or the
// sound server.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "audio/measure/LiveMeasurement.h"
#include "audio/verdict/Verdict.h"
#include "ui/history/HistoryExplorer.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryGraph.h"
#include "ui/history/TargetChooser.h"
#include "ui/live/SourceOpener.h"

namespace live {

class LiveWindow : public QWidget {
  Q_OBJECT

 public:
  // The values in the order they stand, left to right.
  enum class Value {
    Momentary,
    ShortTerm,
    Integrated,
    Range,
    MaxMomentary,
    MaxShortTerm,
    MaxTruePeak,
  };
  static constexpr std::size_t kValueCount = 7;
  // One value's cell, logical pixels: fixed, so each value stands at the same place whatever
  // its text (the end-to-end tests read them off the screen there).
  static constexpr int kCellWidth = 128;
  static constexpr int kCaptionHeight = 18;
  static constexpr int kValueHeight = 30;
  static constexpr int kPanelMargin = 8;
  // How often the values and the graph are refreshed.
  static constexpr int kRefreshMs = 100;
  // The spans the graph offers to show, seconds, the latest sound at the right edge; 0 for
  // the whole measurement.
  static constexpr std::array<double, 8> kSpans = {30, 60, 120, 300, 600, 1800, 3600, 0};
  static constexpr double kDefaultSpan = 60;

  // A window of its own, kept above owner and closed with it.
  explicit LiveWindow(QWidget* owner);
  ~LiveWindow() override;

  // Write the graph as PNG or the history as CSV (as the history window does: ExportFile.h,
  // HistoryCsv.h). Return an empty string, or what went wrong.
  QString savePng(const QString& path) const;
  QString saveCsv(const QString& path) const;
  // Writes the PDF report (src/report) of what is measured so far, as the history window
  // writes a file's: the source, the seconds measured, the values, the verdict on the sound so
  // far and the graph of the whole measurement. An empty string, or what went wrong (nothing
  // is measured).
  QString saveReport(const QString& path) const;

  // Shows feed as a refresh shows the measurement's, its time axis fitted to the span chosen:
  // what stays on screen once the measurement stops, and what the tests feed. A refresh while
  // measuring replaces it.
  void setFeed(std::shared_ptr<const history::HistoryFeed> feed);
  // The latest refresh's feed: what the graph draws and the exports save.
  const history::HistoryFeed& feed() const { return *feed_; }
  const measure::LiveMeasurement& measurement() const { return live_; }
  QLabel* valueLabel(Value value) const { return values_[static_cast<std::size_t>(value)]; }
  QComboBox* sourceChooser() const { return source_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* resetButton() const { return reset_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* overrunLabel() const { return overruns_; }
  history::HistoryGraph* graph() const { return graph_; }
  history::TargetChooser* targetChooser() const { return target_; }
  history::HistoryExplorer* explorer() const { return explorer_; }
  // The span shown: "Last 1 min", ..., "Whole measurement" (kSpans, in order).
  QComboBox* spanChooser() const { return spanChooser_; }
  // The span chosen, seconds; 0 for the whole measurement.
  double spanSeconds() const;
  // The verdict of the chosen delivery specification on the sound so far; empty when none is
  // chosen.
  const std::optional<verdict::Verdict>& verdict() const { return verdict_; }
  QLabel* verdictLine() const { return verdictLine_; }
  QPushButton* savePngButton() const { return savePngButton_; }
  QPushButton* saveCsvButton() const { return saveCsvButton_; }
  QPushButton* saveReportButton() const { return saveReportButton_; }

  // One refresh now, as the timer does every kRefreshMs.
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makeValuePanel();
  // The sources the server offers, the chosen one kept; "Default input" first.
  void listSources(const std::vector<BASS_RECORDDEVICEINFO>& devices);
  void sourceChosen(int index);
  // Opens the chosen source on the opener's thread; a refresh takes it once it is open.
  void startChosen();
  // Measures what the opener started; on failure the status says why and refreshes try
  // again after a second.
  void takeOpened(OpenedSource opened);
  // Shows feed_: in the graph, over the span chosen; in the explorer; judged.
  void showFeed();
  // A span chosen shows the latest of it, unless the user zoomed or scrolled elsewhere.
  void followLatest();
  void spanChosen(int index);
  // The user zoomed, scrolled or asked for the whole measurement.
  void viewMoved();
  // The verdict, the graph's decorations and the verdict line, from the feed and the choice.
  void showChoice();
  void showValues();
  void showState();
  void togglePause(bool paused);
  void resetIntegration();
  QString chooseExportFile(const QString& title, const QString& filter, const QString& suffix);
  void exportPng();
  void exportCsv();
  void exportReport();
  // The report's PDF as it stands; empty when nothing is measured or it could not be made.
  QByteArray reportBytes() const;
  void reportSaveFailure(const QString& error);

  measure::LiveMeasurement live_;
  SourceOpener opener_;  // after live_: ended first, so a recording it still holds is freed
  std::shared_ptr<const history::HistoryFeed> feed_;
  std::string sourceName_;  // the description of what is measured, for the title and exports
  std::array<QLabel*, kValueCount> values_{};
  QComboBox* source_;
  QPushButton* pause_;
  QPushButton* reset_;
  history::TargetChooser* target_;
  QComboBox* spanChooser_;
  history::HistoryGraph* graph_;
  history::HistoryExplorer* explorer_;
  QLabel* verdictLine_;
  std::optional<verdict::Verdict> verdict_;
  bool placingSpan_ = false;  // the window moves the span shown, not the user
  QLabel* status_;
  QLabel* overruns_;
  QPushButton* savePngButton_;
  QPushButton* saveCsvButton_;
  QPushButton* saveReportButton_;
  QTimer* timer_;
  int startWaits_ = 0;  // refreshes left before a failed start is tried again
};

}  // namespace live
