#include "LoadThroughDialog.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTimer>

void AnswerFileDialog(QFileDialog* dialog, const QString& path) {
  // The dialog opens inside a handler: poll until it shows, then answer it.
  auto* poll = new QTimer(dialog);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, dialog, [dialog, path, poll] {
    if (!dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameBox == nullptr || path.isEmpty()) {
      dialog->reject();
      return;
    }
    // A file selected in the dialog's list when it was last used wins over the typed name
    // unless the name box has the focus, which offscreen it may not have.
    for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
    nameBox->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");  // as Enter in the name box does
  });
  poll->start();
}

void LoadThroughDialog(TForm1& form, const QString& path) {
  AnswerFileDialog(form.FileOpenDialog1, path);
  form.btnLoadFileClick();
}
