// TPNGSlider: a rotary knob drawn from a background picture (the body and its
// scale), a foreground picture (the cap with its pointer, turned with the value)
// and a hit-map picture (where the knob can be grabbed: pixels with alpha > 0).
// Range 0..maximum. Dragging turns it around its centre, the wheel and the
// arrow keys step it. Its tooltip names it. Like the sliders it takes keyboard
// focus from Tab only, never from a click, and shows it as a frame. UI thread
// only.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tvx {

class TPNGSlider : public QWidget {
  Q_OBJECT

 public:
  explicit TPNGSlider(QWidget* parent = nullptr);

  void setImages(const QPixmap& background, const QPixmap& foreground, const QImage& hitMap);

  // An optional lit ring drawn over the background from the lowest position
  // to the value, radius and width in pixels; an invalid colour draws none.
  void setArc(const QColor& colour, double radius, double width);

  int maximum() const { return FMax; }
  void setMaximum(int max);  // clamps the value into 0..max
  int value() const { return FValue; }
  void setValue(int value);  // clamps; emits valueChanged when it changes

  // The pointer's angle in degrees, clockwise from straight up: -135 at 0,
  // +135 at maximum.
  double angle() const;
  // Whether the hit map lets a press at this widget point grab the knob
  // (everything does when there is no hit map).
  bool hits(const QPoint& p) const;

  QSize sizeHint() const override;

  static constexpr double kSweepDegrees = 270.0;

 signals:
  void valueChanged(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  double pointerAngleAt(const QPointF& p) const;  // degrees clockwise from up

  int FMax = 100;
  int FValue = 0;
  QPixmap FBackground;
  QPixmap FForeground;
  QImage FHitMap;
  QColor FArcColour;
  double FArcRadius = 0.0;
  double FArcWidth = 0.0;
  // Drag state: the value and the mouse angle at the press, and the angle
  // turned since, unwrapped so that crossing the bottom gap does not jump.
  bool FDragging = false;
  int FDragStartValue = 0;
  double FLastAngle = 0.0;
  double FTurned = 0.0;
};

}  // namespace tvx
