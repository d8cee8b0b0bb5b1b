// The form's text label: a QLabel that, like the classic desktop label, sizes itself to its
// caption (AutoSize, on by default) and fills its box with its colour unless Transparent.
#pragma once

#include <QLabel>

class TLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
  Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)

 public:
  explicit TLabel(QWidget* parent = nullptr);

  bool AutoSize() const { return FAutoSize; }
  void setAutoSize(bool value);
  bool Transparent() const { return !autoFillBackground(); }
  void setTransparent(bool value) { setAutoFillBackground(!value); }

  // Hides QLabel::setText so that every caption change resizes an auto-size label; the form
  // and its handlers hold their labels as TLabel, so their captions always come through here.
  void setText(const QString& caption);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Fits the box to the caption in the label's font, keeping the top-left corner, or the
  // top-right one for a right-aligned label, so the caption grows away from its anchor.
  void AdjustBounds();

  bool FAutoSize = true;
};
