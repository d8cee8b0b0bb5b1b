#include "ui/frmMain.h"

#include <QCloseEvent>
#include <QFont>
#include <QScreen>

#include "platform/AppFolder.h"
#include "platform/MessageBox.h"
#include "ui/ScanThread.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kTimerInterval = 20;     // ms between display refreshes
constexpr int kWindowFontPixels = 11;  // "Tahoma"
constexpr int kValueFontPixels = 13;   // "Courier"

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Form1 = this;
  setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  ApplyDesignFonts();
  // The designed position (0, 0): the screen's top-left corner, not where the platform would
  // place a new window.
  if (const QScreen* place = screen(); place != nullptr) move(place->availableGeometry().topLeft());

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerInterval);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  FileOpenDialog1 = new QFileDialog(this);
  FileOpenDialog1->setObjectName(QStringLiteral("FileOpenDialog1"));
  FileOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  // Like the classic dialog without options: any name may be confirmed; a missing file is
  // reported by the load itself.
  FileOpenDialog1->setFileMode(QFileDialog::AnyFile);
  SetUpLoudnessHistory();
  SetUpNormalisedCopy();
  SetUpLiveMeter();

  // A file dropped on the window loads as if chosen in the dialog (frmMainOpen.cpp).
  setAcceptDrops(true);

  FormCreate();
}

TForm1::~TForm1() {
  FormCloseQuery();
  if (Form1 == this) Form1 = nullptr;
}

// The form description cannot store pixel font sizes, so the design's fonts are set here.
// "Tahoma" falls back to a metric-alike sans face and "Courier" to Liberation Mono where the
// originals are absent (see main.cpp).
void TForm1::ApplyDesignFonts() {
  QFont windowFont(QStringLiteral("Tahoma"));
  windowFont.setPixelSize(kWindowFontPixels);
  setFont(windowFont);
  QFont valueFont(QStringLiteral("Courier"));
  valueFont.setPixelSize(kValueFontPixels);
  for (QLabel* value :
       {lblLuIntegrated, lblLuShort, lblLuMomentary, lblLuLRA, lblLuPeak, lblLuTruePeak}) {
    value->setFont(valueFont);
  }
}

void TForm1::FormCreate() {
  MainWindowHandle = winId();
  // The default file sits beside the executable in a build tree, in the data folder once
  // installed.
  AppFolder = platform::firstFolderHolding(platform::appFolderCandidates(),
                                           QStringLiteral("Quillamore.wav"));
  InitAudioOutput();
  WaveBitmap = std::make_unique<QImage>(PB->size(), QImage::Format_RGB32);
  WaveBitmap->fill(Qt::black);
  // Qt's backing store already double-buffers every widget, PB included.
  LoopStart = 0;
  PB->update();  // PB fills itself black; PBPaint copies the bitmap once a file is loaded
  ColumnCount = static_cast<DWORD>(PB->width());
  LeftPeakColumns = TPeakColumns(ColumnCount);
  RightPeakColumns = TPeakColumns(ColumnCount);
  Timer1->start();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The load's own stack still holds channels of the engine the close steps free: it is
  // told to stop, and closes the window again once it has let go of them.
  if (FLoadRunning) {
    FCloseRequestedDuringLoad = true;
    event->ignore();
    return;
  }
  FormCloseQuery();
  event->accept();
}

void TForm1::FormCloseQuery() {
  if (FCloseStepsDone) return;
  FCloseStepsDone = true;
  Timer1->stop();         // no tick may reach the bitmap once it is released
  FNormaliseJob.reset();  // a copy being written stops, leaving nothing, before the engine goes
  BytesPerColumn = 0;
  ScanStopRequested = true;
  // A running scan sees the stop at its next pass; it must be gone before the bitmap and
  // the engine it reads from are.
  TScanThread::WaitForAll();
  WaveBitmap.reset();
  BASS_Free();
}

void TForm1::InitAudioOutput() {
  auto* window = reinterpret_cast<void*>(MainWindowHandle.load());
  if (BASS_Init(-1, BASS_OUTPUT_RATE, BASS_DEVICE_DEFAULT_FLAGS, window, nullptr) == 0) {
    ReportAudioError(QStringLiteral("Can't init Bass !"), false);
  }
}

void TForm1::ReportAudioError(const QString& message, bool force) {
  if (!force && BASS_ErrorGetCode() == 0) return;
  const QString text = message + QStringLiteral("\r\n\r\n(Error Code: ") +
                       QString::number(BASS_ErrorGetCode()) + u')';
  platform::MessageBoxW(MainWindowHandle, text, QStringLiteral("Error"),
                        platform::mb::kOk | platform::mb::kIconWarning);
}
