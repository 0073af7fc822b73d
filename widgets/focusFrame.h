// The keyboard-focus mark shared by the widgets: a thin accent-blue outline just
// inside the widget's rectangle. UI thread only.
#pragma once

#include <QPainter>
#include <QRect>

namespace tvx {

void DrawFocusFrame(QPainter& painter, const QRect& rect);

}  // namespace tvx
