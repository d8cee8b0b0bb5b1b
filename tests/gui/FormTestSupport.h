// Creating the main window in a test: a fresh player state, and every message box that
// appears meanwhile recorded and answered with OK, so a test never hangs on one.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "ui/frmMain.h"

struct CapturedBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner;
};

// While alive, records and dismisses every message box that is shown.
class BoxCatcher {
 public:
  BoxCatcher();
  std::vector<CapturedBox> boxes;

 private:
  void answer();
  QTimer poll_;
};

struct CreatedForm {
  std::unique_ptr<TForm1> form;
  std::vector<CapturedBox> boxes;  // shown while the window was being created
};

CreatedForm CreateForm();

// The six value labels' texts, in the window's order.
QStringList ValueTexts(const TForm1& form);

// Starts the audio library the way the window does; returns its result.
BOOL StartAudioLikeTheWindow();
