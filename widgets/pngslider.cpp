/*
 * Turns mouse, wheel and key input into a whole number from 0 to FMax and draws it as a picture
 * rotated about the widget's centre. Input goes through setValue, which clamps, repaints and emits
 * valueChanged on a real change; angle() then turns the value into degrees for both the cap and
 * the lit ring. A drag starts in mousePressEvent if hits() accepts the point, adds up small angle
 * changes in mouseMoveEvent, and ends in mouseReleaseEvent.
 */
#include "widgets/pngslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "widgets/focusFrame.h"

namespace tvx {

TPNGSlider::TPNGSlider(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

void TPNGSlider::setImages(const QPixmap& background, const QPixmap& foreground,
                           const QImage& hitMap) {
  FBackground = background;
  FForeground = foreground;
  // Converted once here so that hits() can read an alpha value whatever format the picture came
  // in.
  FHitMap = hitMap.isNull() ? QImage() : hitMap.convertToFormat(QImage::Format_ARGB32);
  updateGeometry();
  update();
}

void TPNGSlider::setArc(const QColor& colour, double radius, double width) {
  FArcColour = colour;
  FArcRadius = radius;
  FArcWidth = width;
  update();
}

// A negative maximum becomes 0, which keeps the clamp in setValue valid. Lowering the maximum can
// change the value: at 80, a new maximum of 50 gives 50 and emits valueChanged.
void TPNGSlider::setMaximum(int max) {
  FMax = std::max(0, max);
  setValue(FValue);
  update();
}

void TPNGSlider::setValue(int value) {
  value = std::clamp(value, 0, FMax);
  if (value == FValue) return;
  FValue = value;
  update();
  emit valueChanged(FValue);
}

double TPNGSlider::angle() const {
  // An empty range would divide by zero below; the pointer rests at the low end instead.
  if (FMax == 0) return -kSweepDegrees / 2;
  // With a maximum of 100, value 25 gives -67.5 and value 50 gives 0, straight up.
  return -kSweepDegrees / 2 + kSweepDegrees * FValue / FMax;
}

bool TPNGSlider::hits(const QPoint& p) const {
  if (!rect().contains(p)) return false;
  if (FHitMap.isNull()) return true;
  // The hit map is laid over the widget at its own size, scaled if they differ.
  const int x = p.x() * FHitMap.width() / std::max(1, width());
  // On a widget 81 pixels high with a map 162 high, y 40 reads map row 80. The max() guards
  // against dividing by zero.
  const int y = p.y() * FHitMap.height() / std::max(1, height());
  if (!FHitMap.valid(x, y)) return false;
  return qAlpha(FHitMap.pixel(x, y)) > 0;
}

QSize TPNGSlider::sizeHint() const {
  if (!FBackground.isNull()) return FBackground.deviceIndependentSize().toSize();
  return QSize(81, 81);
}

double TPNGSlider::pointerAngleAt(const QPointF& p) const {
  const QPointF c(width() / 2.0, height() / 2.0);
  // atan2 with x and y swapped: 0 straight up, growing clockwise.
  return std::atan2(p.x() - c.x(), c.y() - p.y()) * 180.0 / M_PI;
}

void TPNGSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(rect());
  const QPointF c = box.center();
  if (!FBackground.isNull()) {
    p.drawPixmap(rect(), FBackground);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 34, 42));
    p.drawEllipse(box.adjusted(2, 2, -2, -2));
  }
  if (FArcColour.isValid() && FArcRadius > 0.0) {
    // QPainter's arcs run counter-clockwise from three o'clock in 1/16 degree.
    const QRectF ring(c.x() - FArcRadius, c.y() - FArcRadius, 2 * FArcRadius, 2 * FArcRadius);
    // The start is 225 degrees, at the lower left, and negative spans run clockwise. At half value
    // angle() is 0, so the span is -135 and the lit part ends at 90, the top.
    const double start = 90.0 + kSweepDegrees / 2;
    const double span = -(angle() + kSweepDegrees / 2);
    QColor dim = FArcColour;
    dim.setAlpha(40);
    p.setPen(QPen(dim, FArcWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, static_cast<int>(start * 16), static_cast<int>(-kSweepDegrees * 16));
    if (span != 0.0) {
      p.setPen(QPen(FArcColour, FArcWidth, Qt::SolidLine, Qt::FlatCap));
      p.drawArc(ring, static_cast<int>(start * 16), static_cast<int>(span * 16));
    }
  }
  p.save();
  // Moving the centre to the origin, rotating and moving back turns the cap in place; a bare
  // rotate would swing it around the top left corner. The cap picture must therefore point
  // straight up when unturned.
  p.translate(c);
  p.rotate(angle());
  p.translate(-c);
  if (!FForeground.isNull()) {
    p.drawPixmap(rect(), FForeground);
  } else {
    p.setPen(QPen(QColor(120, 200, 255), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(c.x(), box.top() + 8));
  }
  p.restore();
  if (hasFocus()) DrawFocusFrame(p, rect());
}

void TPNGSlider::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Ignoring the event passes a press outside the grab area on to the parent widget.
  if (event->button() != Qt::LeftButton || !hits(pos)) {
    event->ignore();
    return;
  }
  FDragging = true;
  FDragStartValue = FValue;
  FLastAngle = pointerAngleAt(event->position());
  FTurned = 0.0;
}

void TPNGSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) {
    event->ignore();
    return;
  }
  // Relative turning: the value follows the angle the mouse has swept around
  // the centre since the press, so a press never makes the knob jump.
  const double a = pointerAngleAt(event->position());
  // The angle jumps by 360 at the bottom. Going from 170 to -170 gives -340, which the next lines
  // correct to the 20 degrees really turned.
  double d = a - FLastAngle;
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  FLastAngle = a;
  FTurned += d;
  // With a maximum of 100, a turn of 27 degrees adds 10. Working from the value at the press keeps
  // rounding errors from building up over many small moves.
  const double v = FDragStartValue + FTurned / kSweepDegrees * FMax;
  setValue(static_cast<int>(std::lround(std::clamp(v, 0.0, static_cast<double>(FMax)))));
  // Past either end the turning stops counting, so turning back responds at once.
  if (v < 0.0) FTurned = -FDragStartValue * kSweepDegrees / std::max(1, FMax);
  // Starting at 90 of 100, a turn of 54 degrees would reach 110, so FTurned is set back to 27,
  // exactly the turn that reaches 100.
  if (v > FMax) FTurned = (FMax - FDragStartValue) * kSweepDegrees / std::max(1, FMax);
}

void TPNGSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!FDragging || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  FDragging = false;
}

void TPNGSlider::keyPressEvent(QKeyEvent* event) {
  // The lower bound of 1 keeps the keys working on short ranges, where FMax / 100 would be 0.
  const int step = std::max(1, FMax / 100);
  const int page = std::max(1, FMax / 10);
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      setValue(FValue + step);
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      setValue(FValue - step);
      break;
    case Qt::Key_PageUp:
      setValue(FValue + page);
      break;
    case Qt::Key_PageDown:
      setValue(FValue - page);
      break;
    case Qt::Key_Home:
      setValue(0);
      break;
    case Qt::Key_End:
      setValue(FMax);
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TPNGSlider::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 for one notch of an ordinary wheel. With a maximum of 100, each notch moves the
  // value by 2.
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) {
    event->ignore();
    return;
  }
  setValue(FValue + notches * std::max(1, FMax / 50));
}

}  // namespace tvx
