// The main window as designed: every control's name, kind, place, size, caption and
// colours, the window's own settings, fonts and tab order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <optional>

#include "FormTestSupport.h"
#include "controls/EllipsLabel.h"

namespace {

// Plain labels size themselves to their caption in the window's font, so their designed
// size holds only with the design's face; their anchor corner holds everywhere.
enum class Sizing { Fixed, FitsCaption, FitsCaptionRightAnchored };

struct ControlRow {
  const char* name;
  const char* kind;
  QRect designed;  // at 96 dpi
  const char* caption;
  Sizing sizing;
  std::optional<QColor> textColour;
  std::optional<QColor> background;
};

const QColor kAqua(0, 255, 255);
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);

const ControlRow kControls[] = {
    {"btnLoadFile",
     "QPushButton",
     {24, 24, 177, 25},
     "Load and analyse audio file...",
     Sizing::Fixed,
     {},
     {}},
    {"cbPlayFile",
     "QCheckBox",
     {224, 28, 145, 17},
     "Play file after opening",
     Sizing::Fixed,
     {},
     {}},
    {"lblFileName", "TEllipsLabel", {28, 57, 341, 13}, "<no file selected>", Sizing::Fixed, {}, {}},
    {"lblFileNameCheck",
     "TLabel",
     {32, 84, 98, 13},
     "Audio FileName OK ?",
     Sizing::FitsCaption,
     {},
     {}},
    {"lblBASSStreamCreateFileCheck",
     "TLabel",
     {32, 100, 129, 13},
     "BASS Decode channel OK ?",
     Sizing::FitsCaption,
     {},
     {}},
    {"lblBassLoudnessStartCheck",
     "TLabel",
     {32, 116, 122, 13},
     "Bass Loudness Start OK ?",
     Sizing::FitsCaption,
     {},
     {}},
    {"lblProgress",
     "TLabel",
     {317, 125, 52, 13},
     "lblProgress",
     Sizing::FitsCaptionRightAnchored,
     {},
     {}},
    {"ProgressBar1", "QProgressBar", {24, 144, 345, 17}, nullptr, Sizing::Fixed, {}, {}},
    {"PB", "TPaintBox", {24, 176, 345, 105}, nullptr, Sizing::Fixed, {}, kBlack},
    {"Label2", "TLabel", {25, 293, 52, 13}, "Integrated", Sizing::FitsCaption, {}, {}},
    {"Label3", "TLabel", {145, 293, 51, 13}, "Short (3 s)", Sizing::FitsCaption, {}, {}},
    {"Label5", "TLabel", {265, 293, 99, 13}, "Momentary (400 ms)", Sizing::FitsCaption, {}, {}},
    {"lblLuIntegrated", "QLabel", {25, 312, 105, 25}, "-.- LU", Sizing::Fixed, kAqua, kBlack},
    {"lblLuShort", "QLabel", {145, 312, 105, 25}, "-.- LU", Sizing::Fixed, kSilver, kBlack},
    {"lblLuMomentary", "QLabel", {265, 312, 105, 25}, "-.- LU", Sizing::Fixed, kSilver, kBlack},
    {"Label6", "TLabel", {25, 349, 19, 13}, "LRA", Sizing::FitsCaption, {}, {}},
    {"Label4", "TLabel", {145, 349, 23, 13}, "Peak", Sizing::FitsCaption, {}, {}},
    {"Label7", "TLabel", {265, 349, 45, 13}, "TruePeak", Sizing::FitsCaption, {}, {}},
    {"lblLuLRA", "QLabel", {25, 368, 105, 25}, "-.- dB", Sizing::Fixed, kAqua, kBlack},
    {"lblLuPeak", "QLabel", {145, 368, 105, 25}, "-.- dB", Sizing::Fixed, kAqua, kBlack},
    {"lblLuTruePeak", "QLabel", {265, 368, 105, 25}, "-.- dB", Sizing::Fixed, kAqua, kBlack},
};

QString captionOf(QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  return {};
}

class FormLayout : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateForm();
    form = created_.form.get();
  }
  CreatedForm created_;
  TForm1* form = nullptr;
};

TEST_F(FormLayout, EveryControlAsDesigned) {
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    auto* control = form->findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inherits(row.kind)) << control->metaObject()->className();
    EXPECT_EQ(control->parentWidget(), form);
    const QRect actual = control->geometry();
    switch (row.sizing) {
      case Sizing::Fixed: EXPECT_EQ(actual, row.designed); break;
      case Sizing::FitsCaption:
        EXPECT_EQ(actual.topLeft(), row.designed.topLeft());
        EXPECT_EQ(actual.size(), control->sizeHint());
        break;
      case Sizing::FitsCaptionRightAnchored:
        EXPECT_EQ(actual.topRight(), row.designed.topRight());
        EXPECT_EQ(actual.size(), control->sizeHint());
        break;
    }
    if (row.caption != nullptr) {
      EXPECT_EQ(captionOf(control), QString::fromUtf8(row.caption));
    }
    if (row.textColour) {
      EXPECT_EQ(control->palette().color(QPalette::WindowText), *row.textColour);
    }
    if (row.background) {
      EXPECT_TRUE(control->autoFillBackground());
      EXPECT_EQ(control->palette().color(QPalette::Window), *row.background);
    }
  }
}

TEST_F(FormLayout, WindowIsFixedSizeWithoutMaximiseAndInTheButtonFaceColour) {
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), "Vellacor");
  EXPECT_EQ(form->size(), QSize(394, 417));
  EXPECT_EQ(form->minimumSize(), QSize(394, 417));
  EXPECT_EQ(form->maximumSize(), QSize(394, 417));
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
  EXPECT_TRUE(created_.boxes.empty());
}

// The designed position (0, 0): the window opens at the screen's top-left corner, wherever
// the platform would have put it. Without a window manager (offscreen, a bare X server) a
// new window lands there anyway; with one, only a window that asks for its place gets it.
TEST_F(FormLayout, OpensAtTheScreensTopLeftCorner) {
  EXPECT_TRUE(form->testAttribute(Qt::WA_Moved)) << "the window leaves its place to the platform";
  form->show();
  const QScreen* screen = form->screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(form->frameGeometry().topLeft(), screen->availableGeometry().topLeft());
}

// A path is shown as it is: "&" is a character of the name, not an accelerator mark ("Misc
// & odd" must not read "Misc _odd"). The label's picture is compared with the text drawn
// plainly in its font, colour and place.
TEST_F(FormLayout, TheFileLabelShowsAnAmpersandAsItIs) {
  TEllipsLabel* label = form->lblFileName;
  EXPECT_FALSE(label->ShowAccelChar());
  const QString path = QStringLiteral("/music/Misc & odd/a.wav");
  label->setText(path);
  const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage plain(shown.size(), QImage::Format_RGB32);
  plain.setDevicePixelRatio(shown.devicePixelRatio());
  plain.fill(label->palette().color(label->backgroundRole()));
  QPainter painter(&plain);
  painter.setFont(label->font());
  painter.setPen(label->palette().color(QPalette::WindowText));
  painter.drawText(QRect(0, 0, label->width(), QFontMetrics(label->font()).height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, path);
  painter.end();
  EXPECT_EQ(shown, plain);
}

TEST_F(FormLayout, FontsAreTheDesignsInPixels) {
  EXPECT_EQ(form->font().family(), "Tahoma");
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->Label2->font().pixelSize(), 11);
  for (QLabel* value : {form->lblLuIntegrated, form->lblLuShort, form->lblLuMomentary,
                        form->lblLuLRA, form->lblLuPeak, form->lblLuTruePeak}) {
    SCOPED_TRACE(value->objectName().toStdString());
    EXPECT_EQ(value->font().family(), "Courier");
    EXPECT_EQ(value->font().pixelSize(), 13);
    EXPECT_TRUE(QFontInfo(value->font()).fixedPitch());
    EXPECT_EQ(value->alignment(), Qt::AlignCenter);
  }
}

TEST_F(FormLayout, SettingsOfTheControlTable) {
  EXPECT_FALSE(form->cbPlayFile->isChecked());
  EXPECT_EQ(form->lblFileName->EllipsType(), TEllipsLabel::etPathEllips);
  EXPECT_EQ(form->lblFileName->EllipsisPosition(), TEllipsLabel::epPathEllipsis);
  EXPECT_EQ(form->lblFileName->Version(), "1.0.0.0");
  EXPECT_FALSE(form->lblFileName->AutoSize());
  EXPECT_TRUE(form->lblProgress->alignment() & Qt::AlignRight);
  EXPECT_EQ(form->Timer1->objectName(), "Timer1");
  EXPECT_EQ(form->Timer1->interval(), 20);
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->FileOpenDialog1->objectName(), "FileOpenDialog1");
  EXPECT_TRUE(form->FileOpenDialog1->nameFilters().isEmpty() ||
              form->FileOpenDialog1->nameFilters() == QStringList{"All Files (*)"});
}

// The progress bar holds tab position 1 but, as on the desktop, is no tab stop: Tab from the
// load button goes to the play box.
TEST_F(FormLayout, TabGoesFromTheLoadButtonToThePlayBox) {
  EXPECT_FALSE(form->ProgressBar1->focusPolicy() & Qt::TabFocus);
  QWidget* next = form->btnLoadFile->nextInFocusChain();
  while (next != form->btnLoadFile && !(next->focusPolicy() & Qt::TabFocus)) {
    next = next->nextInFocusChain();
  }
  EXPECT_EQ(next, form->cbPlayFile);
}

TEST_F(FormLayout, CreationLeavesTheStateReadyAndTheDisplayBlack) {
  EXPECT_EQ(MainWindowHandle.load(), form->winId());
  EXPECT_TRUE(AppFolder.endsWith(u'/'));
  EXPECT_EQ(ColumnCount.load(), 345u);
  ASSERT_EQ(LeftPeakColumns.size(), 345u);
  ASSERT_EQ(RightPeakColumns.size(), 345u);
  for (std::size_t x = 0; x < 345; ++x) {
    ASSERT_EQ(LeftPeakColumns[x].load(), 0);
    ASSERT_EQ(RightPeakColumns[x].load(), 0);
  }
  ASSERT_NE(WaveBitmap, nullptr);
  EXPECT_EQ(WaveBitmap->size(), QSize(345, 105));
  EXPECT_EQ(WaveBitmap->pixelColor(100, 50), kBlack);
  EXPECT_EQ(BytesPerColumn.load(), 0u);
  EXPECT_EQ(LoopStart.load(), 0u);

  form->show();
  const QImage shot = form->grab().toImage();
  const qreal ratio = shot.devicePixelRatio();
  EXPECT_EQ(shot.pixelColor(QPoint(24 + 172, 176 + 52) * ratio), kBlack);
  EXPECT_EQ(shot.pixelColor(QPoint(3, 3) * ratio), form->palette().color(QPalette::Button));
}

TEST_F(FormLayout, PlainLabelGrowsWithItsCaptionAwayFromItsAnchor) {
  const QString longer = QStringLiteral("BASS Decode stream : Err ! (2)");
  form->lblBASSStreamCreateFileCheck->setText(longer);
  EXPECT_EQ(form->lblBASSStreamCreateFileCheck->pos(), QPoint(32, 100));
  EXPECT_EQ(form->lblBASSStreamCreateFileCheck->size(),
            form->lblBASSStreamCreateFileCheck->sizeHint());

  const QRect before = form->lblProgress->geometry();
  form->lblProgress->setText(QStringLiteral("- / -"));
  EXPECT_EQ(form->lblProgress->geometry().topRight(), before.topRight());
  EXPECT_LT(form->lblProgress->width(), before.width());
}

}  // namespace
