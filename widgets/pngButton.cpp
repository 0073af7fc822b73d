/*
 * Draws a button with the picture that fits its state and makes Return and Enter click it.
 * setImages stores the pictures and works out the disabled one in advance; currentImage chooses
 * among them, and paintEvent stretches the choice over the widget, or draws a plain plate with the
 * button's text when it is null. The setters and event() call update() so that a new state gets
 * painted.
 */
#include "widgets/pngButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include "widgets/focusFrame.h"

namespace tvx {

QPixmap DisabledLook(const QPixmap& picture) {
  if (picture.isNull()) return picture;
  // This format holds one QRgb per pixel with colour not premultiplied by alpha, so the cast below
  // is valid and grey and alpha can be set independently.
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      // Rec. 601 luma, pulled towards mid grey so dark and light pictures both
      // lose contrast; the picture keeps 55 % of its opacity.
      const int luma = (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
      // Black (0) becomes 32 and white (255) becomes 223; an opaque alpha of 255 becomes 140.
      const int grey = (luma * 3 + 128) / 4;
      line[x] = qRgba(grey, grey, grey, qAlpha(c) * 55 / 100);
    }
  }
  QPixmap result = QPixmap::fromImage(image);
  result.setDevicePixelRatio(picture.devicePixelRatio());
  return result;
}

TPngButton::TPngButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

void TPngButton::setImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& raised) {
  FNormal = normal;
  FPressed = pressed.isNull() ? normal : pressed;
  FRaised = raised.isNull() ? normal : raised;
  FDisabled = DisabledLook(normal);
  updateGeometry();
  update();
}

// The order matters: disabled wins over everything, and a lit button stays pressed-looking under
// the mouse.
const QPixmap& TPngButton::currentImage() const {
  if (!isEnabled()) return FDisabled;
  if (isDown() || FLit) return FPressed;
  if (underMouse()) return FRaised;
  return FNormal;
}

void TPngButton::setLit(bool lit) {
  if (lit == FLit) return;
  FLit = lit;
  update();
}

QSize TPngButton::sizeHint() const {
  if (!FNormal.isNull()) return FNormal.deviceIndependentSize().toSize();
  return QSize(80, 26);
}

void TPngButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap& picture = currentImage();
  if (!picture.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), picture);
  } else {
    p.fillRect(rect(), isDown() ? QColor(40, 44, 52) : QColor(70, 76, 88));
    p.setPen(isEnabled() ? Qt::white : Qt::gray);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
  if (hasFocus()) DrawFocusFrame(p, rect());
}

// QAbstractButton clicks on Space; Return and Enter click as well, at once.
void TPngButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void TPngButton::keyReleaseEvent(QKeyEvent* event) { QAbstractButton::keyReleaseEvent(event); }

// The raised picture depends on the mouse, so hover changes must repaint; WA_Hover, set in the
// constructor, makes Qt send them.
bool TPngButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::EnabledChange:
      update();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

}  // namespace tvx
