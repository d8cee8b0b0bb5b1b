// A plain drawing area that hands its paint and mouse events to the form's handlers, the
// way the classic paint box does. Coordinates are in the box's own logical pixels.
#pragma once

#include <QWidget>

class QPainter;

class TPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPaintBox(QWidget* parent = nullptr);

  // The surface to draw on; valid only while Paint is being emitted, else null.
  QPainter* Canvas() const { return FCanvas; }

 signals:
  void Paint();
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPainter* FCanvas = nullptr;
};
