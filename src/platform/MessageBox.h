// Stand-in for the desktop's modal message box, on QMessageBox.
#pragma once

#include <QString>
#include <QWidget>

namespace platform {

namespace mb {
constexpr unsigned kOk = 0x0;            // one OK button
constexpr unsigned kIconWarning = 0x30;  // warning icon
}  // namespace mb

constexpr int kIdOk = 1;  // result: the OK button was pressed (or the box was closed)

// Shows text under caption in a modal box owned by the window whose system handle is owner
// (0 or an unknown handle: no owner) and returns when the user dismisses it. "\r\n" and
// "\n" break lines. style is the OR of one button set and one icon from mb.
int MessageBoxW(WId owner, const QString& text, const QString& caption, unsigned style);

}  // namespace platform
