#include "controls/Label.h"

#include <QEvent>

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  // Captions such as "<no file selected>" are text, never markup.
  setTextFormat(Qt::PlainText);
  setAutoFillBackground(true);
}

void TLabel::setAutoSize(bool value) {
  FAutoSize = value;
  AdjustBounds();
}

void TLabel::setText(const QString& caption) {
  QLabel::setText(caption);
  AdjustBounds();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  const QSize size = sizeHint();
  const QRect box = geometry();
  const bool keepRightEdge = (alignment() & Qt::AlignRight) && layoutDirection() == Qt::LeftToRight;
  const int left = keepRightEdge ? box.right() + 1 - size.width() : box.left();
  setGeometry(left, box.top(), size.width(), size.height());
}
