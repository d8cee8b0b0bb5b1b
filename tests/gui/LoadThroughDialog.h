// Runs the window's load as a user does: the load button's handler opens the file dialog,
// the file's path is typed into the dialog's name box and confirmed.
#pragma once

#include <QString>

#include "ui/frmMain.h"

// An empty path cancels the dialog instead. Returns when btnLoadFileClick has returned (the
// measurement done, the scan started).
void LoadThroughDialog(TForm1& form, const QString& path);
