// The waveform display: peak columns in lime on black, the play line and its m:ss time.
// Everything is drawn into WaveBitmap on each tick and copied onto PB when PB paints.
#include <QPainter>

#include "ui/frmMain.h"

namespace {

const QColor kLime(0, 255, 0);

// m:ss, minutes not padded.
QString playTimeText(std::int64_t seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void TForm1::Timer1Timer() {
  UpdateHistoryPlayLine();
  if (BytesPerColumn == 0 || WaveBitmap == nullptr) {
    PB->update();  // PBPaint shows plain black
    return;
  }
  PaintWaveform();
  DrawPositionMarker(static_cast<std::int64_t>(BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE)),
                     0, Qt::white);
  PB->repaint();
}

void TForm1::PBPaint() {
  QPainter* canvas = PB->Canvas();
  if (canvas == nullptr) return;
  if (BytesPerColumn != 0 && WaveBitmap != nullptr) {
    canvas->drawImage(0, 0, *WaveBitmap);
  } else {
    canvas->fillRect(PB->rect(), Qt::black);
  }
}

// Lines are drawn as the raster convention has them: the start pixel is drawn, the end
// pixel is not, so a level of 0 draws nothing and row half + 1 stays black between the
// two channels.
void TForm1::PaintWaveform() {
  QPainter painter(WaveBitmap.get());
  painter.fillRect(WaveBitmap->rect(), Qt::black);
  const int half = PB->height() / 2;
  for (int x = 0; x < static_cast<int>(LeftPeakColumns.size()); ++x) {
    const int a =
        static_cast<int>(LeftPeakColumns[x].load(std::memory_order_relaxed) / 32768.0 * half);
    const int b =
        static_cast<int>(RightPeakColumns[x].load(std::memory_order_relaxed) / 32768.0 * half);
    // Left: from row half toward row half - a, upward for a positive level.
    if (a > 0) painter.fillRect(x, half - a + 1, 1, a, kLime);
    if (a < 0) painter.fillRect(x, half, 1, -a, kLime);
    // Right: from row half + 2 toward row half + 2 + b, downward for a positive level.
    if (b > 0) painter.fillRect(x, half + 2, 1, b, kLime);
    if (b < 0) painter.fillRect(x, half + 3 + b, 1, -b, kLime);
  }
}

void TForm1::DrawPositionMarker(std::int64_t position, int y, const QColor& colour) {
  const auto seconds = static_cast<std::int64_t>(BASS_ChannelBytes2Seconds(PlayChannel, position));
  const DWORD perColumn = BytesPerColumn;
  if (perColumn == 0) return;
  int x = static_cast<int>(position / static_cast<std::int64_t>(perColumn));
  QPainter painter(WaveBitmap.get());
  painter.fillRect(x, 0, 1, WaveBitmap->height(), colour);
  QFont font = this->font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(colour);
  if (x > width() - 20) x -= 40;  // the window's client width, not the display's
  const QString text = playTimeText(seconds);
  painter.drawText(QRect(x + 2, y, 1000, 1000), Qt::AlignLeft | Qt::AlignTop, text);
}
