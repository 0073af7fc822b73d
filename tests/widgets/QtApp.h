// Helpers of the widget tests: the QApplication they share (made once, for
// the offscreen platform unless another is chosen) and synthetic mouse input.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QWidget>

namespace tvx::test {

// Sends one mouse event straight to the widget (no window system in between).
void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos,
               Qt::MouseButton button = Qt::LeftButton);
void Press(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void Move(QWidget* widget, QPoint pos, Qt::MouseButton held = Qt::LeftButton);
void Release(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void Wheel(QWidget* widget, int notches);

}  // namespace tvx::test
