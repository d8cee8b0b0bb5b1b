// The live meter beside the main window: the L key and the context menu open and close it.
// UI thread.
#include <QAction>

#include "ui/frmMain.h"
#include "ui/live/LiveWindow.h"

void TForm1::SetUpLiveMeter() {
  actLiveMeter = new QAction(QStringLiteral("Live meter"), this);
  actLiveMeter->setObjectName(QStringLiteral("actLiveMeter"));
  actLiveMeter->setShortcut(QKeySequence(Qt::Key_L));
  actLiveMeter->setShortcutContext(Qt::WindowShortcut);
  addAction(actLiveMeter);
  connect(actLiveMeter, &QAction::triggered, this, &TForm1::ToggleLiveMeter);
}

void TForm1::ToggleLiveMeter() {
  if (FLiveWindow == nullptr) {
    FLiveWindow = new live::LiveWindow(this);
    FLiveWindow->addAction(actLiveMeter);  // L there closes it again
  }
  if (FLiveWindow->isVisible()) {
    FLiveWindow->close();
    return;
  }
  FLiveWindow->show();
  FLiveWindow->raise();
  FLiveWindow->activateWindow();
}
