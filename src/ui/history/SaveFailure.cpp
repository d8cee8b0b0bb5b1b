/*
 * Shows a modal warning and returns only once it is dismissed.
 */
#include "ui/history/SaveFailure.h"

#include <QMessageBox>

namespace history {

// parent must not be null, as its window title is read.
void showSaveFailure(QWidget* parent, const QString& error) {
  QMessageBox box(QMessageBox::Warning, parent->windowTitle(),
                  QStringLiteral("Could not save\n") + error, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace history
