#include "FormTestSupport.h"

#include <QAbstractButton>
#include <QApplication>

BoxCatcher::BoxCatcher() {
  poll_.setInterval(10);
  QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
  poll_.start();
}

void BoxCatcher::answer() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box == nullptr || !box->isVisible()) continue;
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->parentWidget()});
    box->button(QMessageBox::Ok)->click();
  }
}

CreatedForm CreateForm() {
  resetPlayerState();
  BoxCatcher catcher;
  auto form = std::make_unique<TForm1>();
  return {std::move(form), catcher.boxes};
}

QStringList ValueTexts(const TForm1& form) {
  return {form.lblLuIntegrated->text(), form.lblLuShort->text(), form.lblLuMomentary->text(),
          form.lblLuLRA->text(),        form.lblLuPeak->text(),  form.lblLuTruePeak->text()};
}

BOOL StartAudioLikeTheWindow() {
  return BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr);
}
