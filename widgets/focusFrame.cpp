#include "widgets/focusFrame.h"

#include <QPen>

namespace tvx {

void DrawFocusFrame(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(120, 200, 255, 200), 1.0, Qt::DotLine));
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  painter.restore();
}

}  // namespace tvx
