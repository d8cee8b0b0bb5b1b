// The message a window shows when one of its exports could not be saved. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

namespace history {

// A warning box over parent, titled as parent, saying "Could not save" and error (the path and
// what went wrong) as plain text, so a name such as "<b>.csv" shows as it is. Waits for its OK.
void showSaveFailure(QWidget* parent, const QString& error);

}  // namespace history
