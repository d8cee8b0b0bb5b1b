#include "controls/EllipsLabel.h"

#include <QPainter>

#include "platform/DrawText.h"

using namespace platform;

TEllipsLabel::TEllipsLabel(QWidget* parent) : TLabel(parent) {}

void TEllipsLabel::setEllipsType(TEllipsType value) {
  if (value == FEllipsType) return;
  FEllipsType = value;
  update();
}

QString TEllipsLabel::Version() const {
  const std::uint32_t number = GetVersionNumber();
  return QStringLiteral("%1.%2.%3.%4")
      .arg(number >> 24)
      .arg((number >> 16) & 0xFF)
      .arg((number >> 8) & 0xFF)
      .arg(number & 0xFF);
}

void TEllipsLabel::setShowAccelChar(bool value) {
  if (value == FShowAccelChar) return;
  FShowAccelChar = value;
  update();
}

unsigned TEllipsLabel::DrawTextFlags() const {
  unsigned flags = 0;
  const Qt::Alignment align = alignment();
  if (align & Qt::AlignRight) {
    flags |= dt::kRight;
  } else if (align & Qt::AlignHCenter) {
    flags |= dt::kCentre;
  }
  flags |= wordWrap() ? dt::kWordBreak : dt::kSingleLine;
  if (align & Qt::AlignBottom) {
    flags |= dt::kBottom;
  } else if (align & Qt::AlignVCenter) {
    flags |= dt::kVerticalCentre;
  }
  if (FEllipsType == etEndEllips) flags |= dt::kEndEllipsis;
  if (FEllipsType == etPathEllips) flags |= dt::kPathEllipsis;
  if (!FShowAccelChar) flags |= dt::kNoPrefix;
  return DrawTextBiDiModeFlags(flags);
}

unsigned TEllipsLabel::DrawTextBiDiModeFlags(unsigned flags) const {
  if (layoutDirection() != Qt::RightToLeft) return flags;
  if (flags & dt::kRight) {
    flags &= ~dt::kRight;
  } else if (!(flags & dt::kCentre)) {
    flags |= dt::kRight;
  }
  return flags | dt::kRtlReading;
}

void TEllipsLabel::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  QRect r = rect();
  if (!Transparent()) canvas.fillRect(r, palette().color(backgroundRole()));
  const unsigned flags = DrawTextFlags();
  canvas.setFont(font());
  if (isEnabled()) {
    canvas.setPen(palette().color(QPalette::WindowText));
    DrawTextExW(canvas, text(), r, flags);
    return;
  }
  // Disabled: the embossed look, a light copy one pixel down-right under a shadow copy.
  r.translate(1, 1);
  canvas.setPen(palette().color(QPalette::Active, QPalette::Light));
  DrawTextExW(canvas, text(), r, flags);
  r.translate(-1, -1);
  canvas.setPen(palette().color(QPalette::Active, QPalette::Dark));
  DrawTextExW(canvas, text(), r, flags);
}
