// The main window: its controls (described in frmMain.ui), start-up and close, and the
// handlers the controls are bound to. The player state it shares with the scan threads and
// the audio library lives beside it in PlayerState.h.
//
// Names kept from the window's original design, so the form reads against it: the class
// TForm1 and its one instance Form1; its fields, the controls (below) and Timer1 and
// FileOpenDialog1; its handlers, the control's name and the event (FormCreate,
// FormCloseQuery, btnLoadFileClick, cbPlayFileClick, PBPaint, PBMouseDown, PBMouseMove,
// PBMouseUp, Timer1Timer); the steps it names (InitAudioOutput, ReportAudioError,
// ScanPeakColumns, PaintWaveform, DrawPositionMarker, EndOfPlaySync, StoreLoopStart); the
// player state's fields (PlayerState.h), TScanThread and the controls' classes (TLabel,
// TEllipsLabel, TPaintBox). The form's own additions follow it: methods in PascalCase,
// fields beginning with F. The short control names are the kind's prefix and the control's
// job: btn a push button (btnLoadFile), cb a check box (cbPlayFile), lbl a label
// (lblFileName, lblLuIntegrated: the values), PB the paint box (the waveform), act an action
// (actLoudnessHistory); or the toolkit's default names (Label2 .. Label7, ProgressBar1).
// Everything else follows the style in the README's "Contributing".
//
// Threads: the UI thread owns the window, its controls, WaveBitmap, AudioFileName and
// AppFolder, and runs every handler and the whole load. Each scan thread (TScanThread, one
// per load, joined at the next load and at close) owns its PeakScan and the peak decoder it
// reads; it writes only the column arrays and reads BytesPerColumn and the stop flags, all
// atomics (PlayerState.h). The audio library's decode-ahead thread runs EndOfPlaySync, which
// reads only LoopStart. ScanPeakColumns runs on the thread that calls it.
#pragma once

#include <QColor>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/BASS.h"
#include "audio/measure/Measurement.h"
#include "audio/measure/NormalisedCopy.h"
#include "ui/NormaliseJob.h"
#include "ui/PlayerState.h"
#include "ui_frmMain.h"

class QAction;
namespace history {
class HistoryWindow;
struct HistoryFeed;
}  // namespace history
namespace report {
struct FileReport;
}  // namespace report
namespace live {
class LiveWindow;
}  // namespace live

class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  // Runs FormCreate: opens the audio output (a warning box when that fails), prepares the
  // display bitmap and the column arrays and starts Timer1.
  explicit TForm1(QWidget* parent = nullptr);
  // Runs the close steps if no close request has run them.
  ~TForm1() override;

  QTimer* Timer1;                // 20 ms display refresh
  QFileDialog* FileOpenDialog1;  // the load button's file chooser

  // Reports an audio-library failure in a warning box with the library's error code;
  // unless force is set, does nothing when the library reports no error.
  void ReportAudioError(const QString& message, bool force);

  // Runs a PeakScan of decoder into the player state's columns on the calling thread, then
  // releases the decoder. Ends early at the close request or when stopThisScan is set.
  void ScanPeakColumns(HSTREAM decoder, const std::atomic<bool>& stopThisScan);

  // The load after the file is chosen: captions, channels, measuring, playing, drawing.
  // Returns when the measurement is done and the scan started; turns the message loop
  // meanwhile. fileName need not exist: the captions then say what is wrong. Does nothing
  // while a load runs.
  void LoadAudioFile(const QString& fileName);
  // True from the start of LoadAudioFile until it returns.
  bool LoadRunning() const { return FLoadRunning; }
  // Runs LoadAudioFile(fileName) from the message loop once it next turns, so the caller
  // (a drop, the command line) returns first; until it starts, LoadQueued() is true.
  void QueueLoad(const QString& fileName);
  bool LoadQueued() const;

  // Draws every column into WaveBitmap: lime on black, left above the middle, right below.
  void PaintWaveform();
  // Draws the play line at a byte position of PlayChannel and its m:ss time (text top at y)
  // into WaveBitmap.
  void DrawPositionMarker(std::int64_t position, int y, const QColor& colour);

  // Moves playback to position (bytes of PlayChannel), where the end loops back to from now
  // on: what a press on the waveform or on the loudness history does.
  void MovePlayback(QWORD position);

  // Shows or hides the loudness history's window: H, Ctrl+H, and the window's context menu
  // outside the waveform.
  QAction* actLoudnessHistory;
  // Saves a normalised copy of the loaded file: the window's context menu (frmMainNormalise.cpp).
  QAction* actSaveNormalisedCopy;
  // Where the copy goes is asked in this dialog; made when first needed.
  QFileDialog* NormalisedCopyDialog();
  // The history's window; null until it is first opened.
  history::HistoryWindow* LoudnessHistoryWindow() const { return FHistoryWindow; }
  // Shows or hides the live meter's window: L, and the context menu (frmMainLive.cpp).
  QAction* actLiveMeter;
  // The live meter's window; null until it is first opened.
  live::LiveWindow* LiveMeterWindow() const { return FLiveWindow; }

 public slots:
  // Chooses a file (the default when the dialog is cancelled) and loads it.
  void btnLoadFileClick();
  void cbPlayFileClick();
  void PBPaint();
  void PBMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void PBMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void PBMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Timer1Timer();
  void ToggleLoudnessHistory();
  // Asks where, then writes the copy off the UI thread with a progress dialog and says the
  // level it reached.
  void SaveNormalisedCopy();
  void ToggleLiveMeter();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A local file dropped anywhere on the window loads (the first of several); anything
  // else, or any drop while a load runs or waits or the dialog is open, is refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void FormCreate();
  // The close steps; the window always agrees to close. They run once, whatever asks for
  // them (the close request, or the window's destruction without one).
  void FormCloseQuery();
  void InitAudioOutput();
  // False while a load runs or waits to start, and while the load's dialog is open.
  bool TakesDrops() const;
  // The load's steps that set up playback (end sync, play when ticked) and the peak scan.
  void StartPlayback();
  void StartPeakScan();
  // The named steps of a load, in the order LoadAudioFile takes them. OpenPlayChannel
  // returns false when the load ends there.
  void ShowLoadStarting();
  void OpenMeasuringChannel(measure::Measurement& measurement);
  bool OpenPlayChannel(measure::Measurement& measurement);
  void SetBytesPerColumn();
  void StartMeasurement(measure::Measurement& measurement);
  bool MeasureToEnd(measure::Measurement& measurement);
  // Reads the six levels into the value labels, with the peaks' colour rule.
  void ShowLoudnessResults(const measure::Measurement& measurement);
  // After a load that could not play its file: the label and the history name the file
  // still loaded.
  void ShowLoadedFileAgain();
  // A line under the loudness check when the decoding passed over damaged audio; hidden else.
  void ShowDamage(const measure::Measurement& measurement);
  static void SetFontColour(QLabel* label, const QColor& colour);
  // The loudness history (frmMainHistory.cpp): the action that opens it, and the one place
  // that feeds its window: what a load measured, or an empty graph and the reason.
  void SetUpLoudnessHistory();
  void ShowLoudnessHistory(const measure::Measurement& measurement, bool measured);
  void ClearLoudnessHistory(const QString& reason);
  void FeedLoudnessHistory(std::shared_ptr<const history::HistoryFeed> feed);
  // The play line, at each tick while the window shows.
  void UpdateHistoryPlayLine();
  void HistoryPressedAt(double seconds);
  void ApplyDesignFonts();
  // The normalised copy (frmMainNormalise.cpp): only for a loaded file with an integrated
  // loudness, one copy at a time.
  void SetUpNormalisedCopy();
  bool CanSaveNormalisedCopy() const;
  void FinishNormalisedCopy();
  void SetUpLiveMeter();

  bool FCloseStepsDone = false;
  bool FLoadRunning = false;               // see LoadRunning()
  bool FLoadQueued = false;                // see LoadQueued()
  bool FCloseRequestedDuringLoad = false;  // the load ends early and the window closes after it
  QString FLoadedFileName;  // the file PlayChannel plays; empty until a load opens one
  std::shared_ptr<const history::HistoryFeed> FHistoryFeed;  // the latest load's history
  history::HistoryWindow* FHistoryWindow = nullptr;          // a child window of this one
  // The copy being written: its job (null when none), where it goes, its gain and target.
  std::unique_ptr<ui::NormaliseJob> FNormaliseJob;
  QString FNormaliseJobPath;
  measure::CopyGain FNormaliseGain;
  double FNormaliseTarget = 0.0;            // LUFS
  QFileDialog* FNormaliseDialog = nullptr;  // a child of this window, made when first needed
  // The latest load's facts for the history window's report; null when it was not measured.
  std::shared_ptr<const report::FileReport> FReportFacts;
  live::LiveWindow* FLiveWindow = nullptr;  // a child window of this one
};

// The end-of-play sync of every play channel: runs on the audio library's decoding thread and
// moves the channel to LoopStart (or to 0 when LoopStart lies past its end).
void EndOfPlaySync(HSYNC sync, DWORD channel, DWORD data, void* user);
// LoopStart := position (bytes of PlayChannel).
void StoreLoopStart(QWORD position);
// Opens fileName as a stream with streamFlags, else as a tracker module with musicFlags at
// the output rate; 0 when both fail.
DWORD openStreamOrMusic(const QString& fileName, DWORD streamFlags, DWORD musicFlags);

// The one main window; set before its creation steps run, cleared when it is destroyed. Scan
// threads read it only between those two points (they start after creation, and close waits
// for them).
extern TForm1* Form1;
