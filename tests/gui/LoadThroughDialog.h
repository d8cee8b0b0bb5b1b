// Runs the window's load as a user does: the load button's handler opens the file dialog,
// the file's path is typed into the dialog's name box and confirmed.
#pragma once

#include <QString>

#include "ui/frmMain.h"

// An empty path cancels the dialog instead. Returns when btnLoadFileClick has returned (the
// measurement done, the scan started).
void LoadThroughDialog(TForm1& form, const QString& path);

// Answers dialog the next time it shows, as a user does: the path typed into its name box and
// confirmed with Enter; an empty path cancels it. Call before whatever opens the dialog.
void AnswerFileDialog(QFileDialog* dialog, const QString& path);
