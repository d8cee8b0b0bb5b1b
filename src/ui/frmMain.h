// The main window: its controls (described in frmMain.ui), start-up and close, and the
// handlers the controls are bound to. The player state it shares with the scan threads and
// the audio library lives beside it in PlayerState.h.
#pragma once

#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include "audio/BASS.h"
#include "ui/PlayerState.h"
#include "ui_frmMain.h"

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

  // Fills the peak columns from decoder; runs on a scan thread (TScanThread).
  void ScanPeakColumns(HSTREAM decoder);

 public slots:
  void btnLoadFileClick();
  void cbPlayFileClick();
  void PBPaint();
  void PBMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void PBMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void PBMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Timer1Timer();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  // The window always agrees to close. The close steps run once, whatever asks for them.
  void FormCloseQuery(bool& CanClose);
  void InitAudioOutput();
  void ApplyDesignFonts();

  bool FCloseStepsDone = false;
};

// The one main window; set before its creation steps run, cleared when it is destroyed. Scan
// threads read it only between those two points (they start after creation, and close waits
// for them).
extern TForm1* Form1;
