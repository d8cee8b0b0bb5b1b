#include "LoadThroughDialog.h"

#include <QLineEdit>
#include <QTimer>

void LoadThroughDialog(TForm1& form, const QString& path) {
  QFileDialog* dialog = form.FileOpenDialog1;
  // The dialog opens inside the handler: poll until it shows, then answer it.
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
    nameBox->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");  // as Enter in the name box does
  });
  poll->start();
  form.btnLoadFileClick();
}
