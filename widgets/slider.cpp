/*
 * Maps a whole-number range onto a line of pixels and back, for a slider that may also carry two
 * draggable marks. A left press begins one of three things, held in FMarkDrag, FTracking and
 * FTrackPress: moving a mark, dragging the thumb or clicking the track; the release ends it with a
 * signal of its own. Value changes end in storeValue, which clamps, repaints and emits
 * valueChanged. Marks are kept as fractions of the travel, negative when unset, and are placed
 * with the same pixel mapping as the thumb.
 */
#include "widgets/slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "widgets/focusFrame.h"

namespace tvx {

TSlider::TSlider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FOrientation(orientation) {
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  // Moves without a button held must arrive too, as they switch the thumb's hot look on and off.
  setMouseTracking(true);
}

void TSlider::setOrientation(Qt::Orientation orientation) {
  FOrientation = orientation;
  update();
}

// A maximum below the minimum is raised to it, since std::clamp needs ordered bounds. The current
// value goes through storeValue, not setValue, so that it is brought into the new range even
// during a drag.
void TSlider::setRange(int min, int max) {
  FMin = min;
  FMax = std::max(min, max);
  // Until setFillOrigin is called, the fill starts at the minimum and moves with it.
  if (!FFillOriginSet) FFillOrigin = FMin;
  storeValue(FValue);
  update();
}

void TSlider::setStep(int step) { FStep = std::max(1, step); }

int TSlider::pageStep() const {
  if (FPageStep > 0) return FPageStep;
  // Without a page step of its own, a slider pages by a tenth of its range: 0..1000 with step 1
  // gives 100. It never falls below one step.
  return std::max(FStep, (FMax - FMin) / 10);
}

void TSlider::setValue(int value) {
  // While the user holds the thumb, values set from outside are dropped so that they cannot pull
  // it away. The drag itself writes through storeValue.
  if (FTracking) return;
  storeValue(value);
}

void TSlider::storeValue(int value) {
  value = std::clamp(value, FMin, FMax);
  if (value == FValue) return;
  FValue = value;
  update();
  emit valueChanged(FValue);
}

void TSlider::setRulerImage(const QPixmap& ruler, const QPixmap& filled) {
  FRuler = ruler;
  FRulerFilled = filled;
  update();
}

void TSlider::setThumbImages(const QPixmap& normal, const QPixmap& hot) {
  FThumb = normal;
  FThumbHot = hot.isNull() ? normal : hot;
  update();
}

void TSlider::setFillOrigin(int value) {
  FFillOrigin = value;
  FFillOriginSet = true;
  update();
}

// The length is measured along the direction of travel. Without a picture it follows the
// thickness: a horizontal slider 17 pixels high gets a thumb of 10.
int TSlider::thumbLength() const {
  if (!FThumb.isNull()) {
    const QSize s = FThumb.deviceIndependentSize().toSize();
    return FOrientation == Qt::Horizontal ? s.width() : s.height();
  }
  return FOrientation == Qt::Horizontal ? std::max(8, height() / 2 + 2)
                                        : std::max(8, width() / 2 + 2);
}

// The thumb's centre runs from half a thumb in from one end to half a thumb in
// from the other; a vertical slider has its minimum at the bottom.
int TSlider::positionOfValue(int value) const {
  const int length = FOrientation == Qt::Horizontal ? width() : height();
  const int t = thumbLength();
  const int travel = std::max(0, length - t);
  const int range = FMax - FMin;
  // Adding half the range rounds to the nearest pixel, and long long keeps the product from
  // overflowing. With length 100, thumb 10 and range 0..100, the travel is 90, value 50 gives
  // offset 45 and the centre lies at 50.
  const int offset =
      range > 0
          ? static_cast<int>((static_cast<long long>(value - FMin) * travel + range / 2) / range)
          : 0;
  // The t % 2 keeps an odd thumb inside a vertical slider. With length 100 and thumb 11, the
  // minimum is at 94 and the thumb covers 89 to 99; without it the last row would fall outside.
  return FOrientation == Qt::Horizontal ? t / 2 + offset : length - t / 2 - offset - (t % 2);
}

// The reverse of positionOfValue, with the same rounding. Positions beyond the ends are clamped,
// so a drag outside the widget holds the minimum or maximum. In the case of length 100 and thumb
// 10, position 50 gives offset 45 and value 50.
int TSlider::valueAtPosition(int pos) const {
  const int length = FOrientation == Qt::Horizontal ? width() : height();
  const int t = thumbLength();
  const int travel = length - t;
  if (travel <= 0) return FMin;
  int offset = FOrientation == Qt::Horizontal ? pos - t / 2 : length - t / 2 - (t % 2) - pos;
  offset = std::clamp(offset, 0, travel);
  const long long range = FMax - FMin;
  return FMin + static_cast<int>((offset * range + travel / 2) / travel);
}

int TSlider::along(const QPoint& p) const { return FOrientation == Qt::Horizontal ? p.x() : p.y(); }

// Across the slider the thumb picture keeps its own size and is centred; without a picture it
// fills the full thickness.
QRect TSlider::thumbRect() const {
  const int t = thumbLength();
  const int c = positionOfValue(FValue);
  if (FOrientation == Qt::Horizontal) {
    const int h = FThumb.isNull() ? height() : FThumb.deviceIndependentSize().toSize().height();
    return QRect(c - t / 2, (height() - h) / 2, t, h);
  }
  const int w = FThumb.isNull() ? width() : FThumb.deviceIndependentSize().toSize().width();
  return QRect((width() - w) / 2, c - t / 2, w, t);
}

QSize TSlider::sizeHint() const {
  if (!FRuler.isNull()) return FRuler.deviceIndependentSize().toSize();
  return FOrientation == Qt::Horizontal ? QSize(160, 17) : QSize(25, 150);
}

void TSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect all = rect();
  if (!FRuler.isNull()) {
    p.drawPixmap(all, FRuler);
  } else {
    // Plain look for a slider without pictures: a groove along the middle.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 24, 32));
    const QRectF groove = FOrientation == Qt::Horizontal
                              ? QRectF(2, height() / 2.0 - 2, width() - 4, 4)
                              : QRectF(width() / 2.0 - 2, 2, 4, height() - 4);
    p.drawRoundedRect(groove, 2, 2);
  }
  if (!FRulerFilled.isNull() && FValue != FFillOrigin) {
    // The origin may lie outside the range, as setFillOrigin does not check it, so it is clamped
    // before being mapped.
    const int a = positionOfValue(std::clamp(FFillOrigin, FMin, FMax));
    const int b = positionOfValue(FValue);
    // The value can lie on either side of the origin, and vertical positions shrink as values
    // grow, so the two ends are sorted first.
    const int lo = std::min(a, b), hi = std::max(a, b);
    const QRect clip = FOrientation == Qt::Horizontal ? QRect(lo, 0, hi - lo, height())
                                                      : QRect(0, lo, width(), hi - lo);
    p.save();
    // The filled ruler is drawn whole, at the same place as the plain one, and the clip shows just
    // the strip between origin and value. The two pictures therefore stay aligned.
    p.setClipRect(clip);
    p.drawPixmap(all, FRulerFilled);
    p.restore();
  }
  if (FSpanLit && FMarks[0] >= 0 && FMarks[1] >= 0) {
    const int a = markPosition(FMarks[0]), b = markPosition(FMarks[1]);
    const int lo = std::min(a, b), hi = std::max(a, b);
    p.fillRect(FOrientation == Qt::Horizontal ? QRect(lo, 0, hi - lo, height())
                                              : QRect(0, lo, width(), hi - lo),
               spanColour());
  }
  const QRect thumb = thumbRect();
  // A dragged thumb stays hot even when the pointer slips off it.
  const bool hot = FTracking || (FHover && thumb.contains(mapFromGlobal(QCursor::pos())));
  const QPixmap& picture = hot ? FThumbHot : FThumb;
  if (!picture.isNull()) {
    p.drawPixmap(thumb.topLeft(), picture);
  } else {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(10, 12, 16));
    p.setBrush(hot ? QColor(120, 200, 255) : QColor(200, 210, 220));
    p.drawRoundedRect(QRectF(thumb).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
  // Drawn after the thumb so that a mark beneath it stays visible and can be found.
  for (int i : {0, 1})
    if (FMarks[i] >= 0) paintMark(p, markPosition(FMarks[i]), markColour(i));
  if (hasFocus()) DrawFocusFrame(p, all);
}

QColor TSlider::markColour(int index) {
  return index == 0 ? QColor(255, 160, 32) : QColor(255, 220, 96);
}

QColor TSlider::spanColour() { return QColor(255, 176, 48, 96); }

// A line across the slider with a tab at each edge, on a dark edging so that
// it reads on the thumb's light face as on the dark ruler.
void TSlider::paintMark(QPainter& p, int at, const QColor& colour) const {
  const bool horizontal = FOrientation == Qt::Horizontal;
  const int across = horizontal ? height() : width();
  // Lets the fills below be written once, as position along the slider and position across it; for
  // a vertical slider the two are swapped.
  auto box = [&](int from, int length, int start, int span) {
    return horizontal ? QRect(from, start, length, span) : QRect(start, from, span, length);
  };
  const QColor edge(16, 12, 4, 200);
  p.fillRect(box(at - 2, 4, 0, across), edge);
  p.fillRect(box(at - kMarkTab - 1, 2 * kMarkTab + 2, 0, kMarkTab + 1), edge);
  p.fillRect(box(at - kMarkTab - 1, 2 * kMarkTab + 2, across - kMarkTab - 1, kMarkTab + 1), edge);
  p.fillRect(box(at - 1, 2, 0, across), colour);
  p.fillRect(box(at - kMarkTab, 2 * kMarkTab, 0, kMarkTab), colour);
  p.fillRect(box(at - kMarkTab, 2 * kMarkTab, across - kMarkTab, kMarkTab), colour);
}

int TSlider::markPosition(double fraction) const {
  const int lo = positionOfValue(FMin), hi = positionOfValue(FMax);
  // On a vertical slider hi is smaller than lo, so the difference is negative and the same formula
  // runs upwards. With lo 5 and hi 95, fraction 0.5 lands on 50.
  return lo + static_cast<int>(std::lround(fraction * (hi - lo)));
}

double TSlider::fractionAt(int pos) const {
  const int lo = positionOfValue(FMin), hi = positionOfValue(FMax);
  // With an empty range or no room to travel both ends coincide, and the division below would be
  // by zero.
  if (hi == lo) return 0.0;
  return std::clamp(static_cast<double>(pos - lo) / (hi - lo), 0.0, 1.0);
}

void TSlider::setMarks(double first, double second) {
  if (FMarkDrag >= 0) return;  // the drag owns its mark until it is let go
  FMarks[0] = first;
  FMarks[1] = second;
  update();
}

void TSlider::setMarkedSpanLit(bool lit) {
  if (lit == FSpanLit) return;
  FSpanLit = lit;
  update();
}

void TSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPoint pos = event->position().toPoint();
  // Marks are tried before the thumb, as they may lie on top of it. The second goes first, so it
  // is the one picked up when both are within reach.
  for (int i : {1, 0}) {
    if (FMarks[i] >= 0 && std::abs(along(pos) - markPosition(FMarks[i])) <= kMarkGrip) {
      FMarkDrag = i;
      return;
    }
  }
  const QRect thumb = thumbRect();
  if (thumb.contains(pos)) {
    FTracking = true;
    // Remembers how far from its centre the thumb was taken, so it does not jump. Taken at 53 with
    // its centre at 50, the offset is 3, and moving to 63 puts the centre at 60.
    FGrabOffset = along(pos) - positionOfValue(FValue);
    emit startTracking();
  } else {
    // A click on the track moves the thumb there; the press then ends with
    // mouseUp, not with stopTracking.
    FTrackPress = true;
    // FTracking is still false here, so setValue accepts the value. Moving on with the button held
    // does not drag the thumb.
    setValue(valueAtPosition(along(pos)));
  }
  update();
}

void TSlider::mouseMoveEvent(QMouseEvent* event) {
  if (FMarkDrag >= 0) {
    FMarks[FMarkDrag] = fractionAt(along(event->position().toPoint()));
    update();
  } else if (FTracking) {
    storeValue(valueAtPosition(along(event->position().toPoint()) - FGrabOffset));
  } else if (FHover) {
    // The hot look depends on whether the pointer is over the thumb, so repainting that area is
    // enough.
    update(thumbRect());
  }
}

void TSlider::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (FMarkDrag >= 0 && event->button() == Qt::LeftButton) {
    // The drag is ended before markMoved is sent; otherwise a handler calling setMarks would be
    // turned away.
    const int index = std::exchange(FMarkDrag, -1);
    FMarks[index] = fractionAt(along(pos));
    update();
    emit markMoved(index, FMarks[index]);
    return;
  }
  if (FTracking && event->button() == Qt::LeftButton) {
    // The release may come at a point no move event reported, so the value is taken once more.
    // Tracking is then cleared before the signal, which lets a handler of stopTracking call
    // setValue.
    storeValue(valueAtPosition(along(pos) - FGrabOffset));
    FTracking = false;
    update();
    emit stopTracking();
    return;
  }
  if (FTrackPress && event->button() == Qt::LeftButton) {
    FTrackPress = false;
    update();
    emit mouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
    return;
  }
  event->ignore();
}

void TSlider::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press starts no drag, so that a handler may set the value.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // No press state is set here, so the release that follows matches none of the cases above and is
  // ignored.
  emit doubleClicked();
}

// A key or wheel step that changes the value ends with stopTracking, like a finished drag. At the
// end of the range, or while the thumb is held, the value stays put and no signal goes out.
void TSlider::userStep(int delta) {
  const int before = FValue;
  setValue(FValue + delta);
  if (FValue != before) emit stopTracking();
}

void TSlider::keyPressEvent(QKeyEvent* event) {
  // Up and Right increase, whatever the orientation.
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      userStep(FStep);
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      userStep(-FStep);
      break;
    case Qt::Key_PageUp:
      userStep(pageStep());
      break;
    case Qt::Key_PageDown:
      userStep(-pageStep());
      break;
    case Qt::Key_Home:
      // Home and End are given as differences so that they too pass through userStep and its
      // signal.
      userStep(FMin - FValue);
      break;
    case Qt::Key_End:
      userStep(FMax - FValue);
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TSlider::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) {
    event->ignore();
    return;
  }
  userStep(notches * FStep);
}

void TSlider::enterEvent(QEnterEvent* event) {
  // paintEvent looks up the pointer position only while this is set, and mouseMoveEvent skips its
  // thumb repaint without it.
  FHover = true;
  update();
  QWidget::enterEvent(event);
}

void TSlider::leaveEvent(QEvent* event) {
  FHover = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace tvx
