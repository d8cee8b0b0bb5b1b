// Click-to-results in the real window: the load button's whole handler on one file, the
// dialog answered with the file's name. Prints the seconds from click to the six values.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

#include "BenchTiming.h"
#include "platform/Fonts.h"
#include "ui/frmMain.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_load FILE\n");
    return 2;
  }
  QApplication application(argc, argv);
  platform::installFontFallbacks();
  const QString path = QString::fromLocal8Bit(argv[1]);
  auto* form = new TForm1();
  form->show();

  bench::Stopwatch clock;
  QTimer answer;
  answer.setInterval(1);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QFileDialog* dialog = form->FileOpenDialog1;
    if (!dialog->isVisible()) return;
    answer.stop();
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    clock.restart();  // the click that confirms the dialog
    QMetaObject::invokeMethod(dialog, "accept");
  });
  answer.start();
  form->btnLoadFileClick();
  const double seconds = clock.seconds();
  std::printf("%.4f %s\n", seconds, qPrintable(form->lblLuIntegrated->text()));
  delete form;
  return 0;
}
