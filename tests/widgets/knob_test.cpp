/*
 * Drives the volume knob through keys, wheel, mouse and tooltip events and checks its value, its
 * pointer angle and the signals it emits. The tests share no state: each builds a fresh knob at
 * 8000 of 10000. Expected numbers follow from a sweep of 270 degrees, from -135 at zero to 135 at
 * the maximum, and from values being clamped at both ends.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "widgets/QtApp.h"
#include "widgets/pngslider.h"
#include "widgets/skin.h"

namespace tvx::test {
namespace {

// The volume knob: 81 x 81, 0..10000, initial 8000.
std::unique_ptr<TPNGSlider> VolumeKnob() {
  auto k = std::make_unique<TPNGSlider>();
  ApplyKnobSkin(k.get());
  // Set before the value, which is clamped to the maximum.
  k->setMaximum(10000);
  k->setValue(8000);
  k->resize(81, 81);
  return k;
}

TEST(TPNGSlider, KeysAndWheelStep) {
  auto k = VolumeKnob();
  k->setFocus();
  QSignalSpy changed(k.get(), &TPNGSlider::valueChanged);
  struct {
    Qt::Key key;
    int expected;
  } steps[] = {{Qt::Key_Up, 8100},      {Qt::Key_Right, 8200},  {Qt::Key_Down, 8100},
               {Qt::Key_Left, 8000},    {Qt::Key_PageUp, 9000}, {Qt::Key_PageUp, 10000},
               {Qt::Key_PageUp, 10000}, {Qt::Key_Home, 0},      {Qt::Key_PageDown, 0},
               {Qt::Key_End, 10000}};
  for (const auto& s : steps) {
    QTest::keyClick(k.get(), s.key);
    EXPECT_EQ(k->value(), s.expected) << QTest::toString(s.key);
  }
  // Ten keys but eight signals: the third PageUp at 10000 and the PageDown at 0 change nothing.
  EXPECT_EQ(changed.count(), 8);
  EXPECT_EQ(changed.last()[0].toInt(), 10000);
  Wheel(k.get(), -2);
  // A wheel notch is worth 200, two key steps: 10000 - 2 * 200.
  EXPECT_EQ(k->value(), 9600);
}

TEST(TPNGSlider, DragTurnsAroundTheCentre) {
  auto k = VolumeKnob();
  k->setValue(5000);
  EXPECT_DOUBLE_EQ(k->angle(), 0.0);
  QSignalSpy changed(k.get(), &TPNGSlider::valueChanged);
  // Grab at the top and turn a quarter clockwise, through the right side.
  Press(k.get(), QPoint(40, 10));
  EXPECT_EQ(k->value(), 5000) << "a press does not move the knob";
  Move(k.get(), QPoint(62, 18));
  Move(k.get(), QPoint(71, 40));
  // A quarter turn is 90 of 270 degrees, a third of the range, so about 8333; the tolerance of 60
  // is roughly 1.6 degrees.
  EXPECT_NEAR(k->value(), 5000 + 10000 / 3, 60);
  // On past the bottom gap: the value stops at the maximum, it does not wrap.
  Move(k.get(), QPoint(60, 70));
  Move(k.get(), QPoint(40, 75));
  Move(k.get(), QPoint(15, 70));
  EXPECT_EQ(k->value(), 10000);
  // Turning back responds at once.
  Move(k.get(), QPoint(40, 75));
  // The pointer is back at the very bottom, still beyond the 135 degree end, yet the value falls:
  // turning past the stop is not saved up and need not be undone first.
  EXPECT_LT(k->value(), 10000);
  Release(k.get(), QPoint(40, 75));
  const int after = k->value();
  Move(k.get(), QPoint(5, 40));
  EXPECT_EQ(k->value(), after) << "moving without the button does nothing";
  EXPECT_GT(changed.count(), 2);
}

TEST(TPNGSlider, HitMapDecidesWhereItCanBeGrabbed) {
  auto k = VolumeKnob();
  EXPECT_TRUE(k->hits(QPoint(40, 40)));
  EXPECT_TRUE(k->hits(QPoint(40, 5)));
  EXPECT_FALSE(k->hits(QPoint(1, 1))) << "the corners lie outside the round knob";
  // A press outside the hit map starts no drag, so the moves after it leave the value alone.
  Press(k.get(), QPoint(1, 1));
  Move(k.get(), QPoint(80, 1));
  Move(k.get(), QPoint(80, 80));
  Release(k.get(), QPoint(80, 80));
  EXPECT_EQ(k->value(), 8000);
}

// The pointer resting on the knob names it, as on every other control.
TEST(TPNGSlider, ShowsItsTooltip) {
  auto k = VolumeKnob();
  k->setToolTip("Volume");
  k->show();
  QHelpEvent help(QEvent::ToolTip, QPoint(40, 40), k->mapToGlobal(QPoint(40, 40)));
  // Sent directly, so the test need not wait for the hover delay.
  QApplication::sendEvent(k.get(), &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Volume");
  QToolTip::hideText();
}

TEST(TPNGSlider, PointerAngleSpansTheSweep) {
  auto k = VolumeKnob();
  k->setValue(0);
  EXPECT_DOUBLE_EQ(k->angle(), -135.0);
  k->setValue(10000);
  EXPECT_DOUBLE_EQ(k->angle(), 135.0);
  k->setValue(20000);
  EXPECT_EQ(k->value(), 10000);
  // Lowering the maximum pulls the value down with it.
  k->setMaximum(100);
  EXPECT_EQ(k->value(), 100);
}

}  // namespace
}  // namespace tvx::test
