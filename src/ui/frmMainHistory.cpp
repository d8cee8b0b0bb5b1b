// The loudness history beside the main window: the H key, Ctrl+H and the context menu open
// it; each load feeds it here and nowhere else; the 20 ms tick moves its play line; a press in
// its graph moves playback as a press on the waveform does. All on the UI thread.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>

#include "audio/LoudnessFormat.h"
#include "audio/measure/SilenceFloor.h"
#include "ui/frmMain.h"
#include "ui/history/HistoryFeed.h"
#include "ui/history/HistoryReport.h"
#include "ui/history/HistoryWindow.h"

namespace {

// Why a load that opened its play channel has no loudness to show.
std::string unmeasuredReason(const measure::Measurement& measurement) {
  if (measurement.channel() == 0) return "The file could not be opened for measuring.";
  if (measurement.loudness() == 0) return "The loudness measurement could not start.";
  if (measurement.readError() == BASS_ERROR_FILECHANGED) {
    return "The file changed while it was read; load it again.";
  }
  return "The measurement stopped before the end of the file.";
}

}  // namespace

void TForm1::SetUpLoudnessHistory() {
  actLoudnessHistory = new QAction(QStringLiteral("Loudness history"), this);
  actLoudnessHistory->setObjectName(QStringLiteral("actLoudnessHistory"));
  actLoudnessHistory->setShortcuts({QKeySequence(Qt::Key_H), QKeySequence(Qt::CTRL | Qt::Key_H)});
  actLoudnessHistory->setShortcutContext(Qt::WindowShortcut);
  addAction(actLoudnessHistory);
  connect(actLoudnessHistory, &QAction::triggered, this, &TForm1::ToggleLoudnessHistory);
  // A press on the waveform seeks with any button; its right button opens no menu.
  PB->setContextMenuPolicy(Qt::PreventContextMenu);
  ClearLoudnessHistory(QStringLiteral("No file loaded yet."));
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(actLoudnessHistory);
  actSaveNormalisedCopy->setEnabled(CanSaveNormalisedCopy());
  menu.addAction(actSaveNormalisedCopy);
  menu.addAction(actLiveMeter);
  menu.exec(event->globalPos());
}

void TForm1::ToggleLoudnessHistory() {
  if (FHistoryWindow == nullptr) {
    FHistoryWindow = new history::HistoryWindow(this);
    FHistoryWindow->addAction(actLoudnessHistory);  // H there hides it again
    connect(FHistoryWindow, &history::HistoryWindow::pressedAt, this, &TForm1::HistoryPressedAt);
    FHistoryWindow->setFeed(FHistoryFeed);
    FHistoryWindow->setReportFacts(FReportFacts);
  }
  if (FHistoryWindow->isVisible()) {
    FHistoryWindow->close();
    return;
  }
  FHistoryWindow->show();
  FHistoryWindow->raise();
  FHistoryWindow->activateWindow();
  UpdateHistoryPlayLine();
}

void TForm1::ShowLoudnessHistory(const measure::Measurement& measurement, bool measured) {
  using loudness::Quantity;
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = AudioFileName.toStdString();
  const DWORD channel = PlayChannel;
  const QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  if (length != static_cast<QWORD>(-1)) {
    feed->lengthSeconds = std::max(0.0, BASS_ChannelBytes2Seconds(channel, length));
  }
  if (!measured) {
    feed->reason = unmeasuredReason(measurement);
    FReportFacts.reset();
    FeedLoudnessHistory(std::move(feed));
    return;
  }
  FReportFacts = history::reportFacts(measurement, feed->fileName, feed->lengthSeconds);
  feed->integrated = measurement.level(Quantity::Integrated);
  if (const auto peak = measurement.level(Quantity::TruePeak)) {
    feed->truePeakDb = loudness::shownValue(Quantity::TruePeak, *peak);
  }
  if (const auto peak = measurement.level(Quantity::SamplePeak)) {
    feed->samplePeakDb = loudness::shownValue(Quantity::SamplePeak, *peak);
  }
  if (const auto range = measurement.level(Quantity::Range)) {
    feed->loudnessRangeLu = loudness::shownValue(Quantity::Range, *range);
  }
  // The length the meter read, as the analyser counts it for a delivery specification's shortest
  // programme; unknown if the channel is gone.
  if (const double seconds =
          BASS_ChannelBytes2Seconds(measurement.channel(), measurement.lengthBytes());
      seconds >= 0.0) {
    feed->measuredSeconds = seconds;
  }
  feed->maxMomentary = measurement.maxMomentary();
  feed->maxShortTerm = measurement.maxShortTerm();
  if (const auto band = measurement.rangeBand()) {
    feed->range = history::LevelBand{band->low, band->high};
  }
  auto kept = measurement.history();
  if (!kept) {
    feed->reason = "The meter kept no loudness history for this file.";
  } else if (kept->momentary.empty() && kept->shortTerm.empty()) {
    feed->reason = "The file is shorter than one step of the history (100 ms).";
  } else {
    feed->stepSeconds = kept->stepSeconds;
    feed->momentary = std::move(kept->momentary);
    feed->shortTerm = std::move(kept->shortTerm);
    feed->truePeak = std::move(kept->truePeak);
    // The filters' tail in digital silence reads hundreds of LUFS below any sound.
    measure::silenceBelowFloor(feed->momentary);
    measure::silenceBelowFloor(feed->shortTerm);
  }
  FeedLoudnessHistory(std::move(feed));
}

void TForm1::ClearLoudnessHistory(const QString& reason) {
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = AudioFileName.toStdString();
  feed->reason = reason.toStdString();
  FReportFacts.reset();
  FeedLoudnessHistory(std::move(feed));
}

void TForm1::FeedLoudnessHistory(std::shared_ptr<const history::HistoryFeed> feed) {
  FHistoryFeed = std::move(feed);
  if (FHistoryWindow != nullptr) {
    FHistoryWindow->setFeed(FHistoryFeed);
    FHistoryWindow->setReportFacts(FReportFacts);
  }
}

void TForm1::UpdateHistoryPlayLine() {
  if (FHistoryWindow == nullptr || !FHistoryWindow->isVisible()) return;
  std::optional<double> seconds;
  if (const DWORD channel = PlayChannel; channel != 0) {
    const QWORD position = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    if (position != static_cast<QWORD>(-1)) seconds = BASS_ChannelBytes2Seconds(channel, position);
  }
  FHistoryWindow->setPlayPosition(seconds);
}

void TForm1::HistoryPressedAt(double seconds) {
  const DWORD channel = PlayChannel;
  if (channel == 0) return;
  const QWORD position = BASS_ChannelSeconds2Bytes(channel, seconds);
  if (position == static_cast<QWORD>(-1)) return;
  MovePlayback(position);
}
