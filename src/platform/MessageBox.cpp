#include "platform/MessageBox.h"

#include <QMessageBox>

namespace platform {

int MessageBoxW(WId owner, const QString& text, const QString& caption, unsigned style) {
  QWidget* parent = owner != 0 ? QWidget::find(owner) : nullptr;
  QMessageBox box(parent);
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon((style & 0xF0) == mb::kIconWarning ? QMessageBox::Warning : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return kIdOk;
}

}  // namespace platform
