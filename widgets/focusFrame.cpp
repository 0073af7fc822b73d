#include "widgets/focusFrame.h"

#include <QPen>

namespace tvx {

void DrawFocusFrame(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // The display's accent blue, inside the widget's edge where skins have
  // their dark outline, so the mark reads on light and dark pictures alike.
  painter.setPen(QPen(QColor(96, 190, 255, 230), 1.2));
  painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
  painter.restore();
}

}  // namespace tvx
