/*
 * Owns the one QApplication through a gtest environment and builds input events by hand. Press,
 * Move and Release all go through SendMouse, and delivery by sendEvent is synchronous, so a test
 * can check the widget on the next line. Widgets must live between SetUp and TearDown.
 */
#include "widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <memory>

namespace tvx::test {

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before the QApplication is constructed, since the platform plugin is chosen there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must outlive it; hence static.
    static int argc = 1;
    static char name[] = "widgets_tests";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace

void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
  // Qt reports the buttons held after the event: none after a release. A move has a held button
  // but no causing one.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  const QPointF global = widget->mapToGlobal(QPointF(pos));
  QMouseEvent event(type, QPointF(pos), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                    held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Press(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  SendMouse(widget, QEvent::MouseButtonPress, pos, button);
}

void Move(QWidget* widget, QPoint pos, Qt::MouseButton held) {
  SendMouse(widget, QEvent::MouseMove, pos, held);
}

void Release(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  SendMouse(widget, QEvent::MouseButtonRelease, pos, button);
}

void Wheel(QWidget* widget, int notches) {
  const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
  // One notch is 120 units of angle delta, so -2 notches send -240.
  QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

}  // namespace tvx::test
