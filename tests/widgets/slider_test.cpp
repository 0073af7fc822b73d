/*
 * Drives the slider with mouse, key and wheel events and checks its value, thumb position, signals
 * and painted marks. Two helpers build the horizontal position slider and the vertical effect
 * sliders, so every test starts from a fresh control. The tests keep two gestures apart: a press
 * on the track moves the value at once and reports mouseUp on release, while a thumb drag is
 * framed by startTracking and stopTracking. Expected pixels depend on the sizes set in the helpers
 * and on the thumb pictures of the skin.
 */
#include "widgets/slider.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "widgets/QtApp.h"
#include "widgets/skin.h"

namespace tvx::test {
namespace {

// The player's position slider: 234 x 17, range 0..100, step 5, skinned.
std::unique_ptr<TSlider> PositionSlider() {
  auto s = std::make_unique<TSlider>(Qt::Horizontal);
  ApplyPositionSliderSkin(s.get());
  s->setRange(0, 100);
  s->setStep(5);
  s->resize(234, 17);
  return s;
}

std::unique_ptr<TSlider> EffectSlider(int min, int max) {
  auto s = std::make_unique<TSlider>(Qt::Vertical);
  // No step is set here, so keys and wheel move by the default of 1.
  s->setRange(min, max);
  ApplyEffectSliderSkin(s.get());
  s->resize(25, 152);
  return s;
}

TEST(TSlider, TrackClickMovesThereAndReportsTheReleasePoint) {
  auto s = PositionSlider();
  QSignalSpy changed(s.get(), &TSlider::valueChanged);
  QSignalSpy up(s.get(), &TSlider::mouseUp);
  QSignalSpy stop(s.get(), &TSlider::stopTracking);
  s->setValue(90);  // the thumb sits far right, so the middle is track
  // Drops the signal from setValue, so the count below covers the press alone.
  changed.clear();

  Press(s.get(), QPoint(117, 8));
  EXPECT_EQ(s->value(), 50);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(up.count(), 0) << "mouseUp waits for the release";
  // Released elsewhere: the reported point is the release point, unclamped.
  Release(s.get(), QPoint(300, 8));
  ASSERT_EQ(up.count(), 1);
  // The arguments used are the button at 0 and the point's x and y at 2 and 3.
  EXPECT_EQ(up[0][0].value<Qt::MouseButton>(), Qt::LeftButton);
  EXPECT_EQ(up[0][2].toInt(), 300);
  EXPECT_EQ(up[0][3].toInt(), 8);
  EXPECT_EQ(stop.count(), 0) << "a track press is not a thumb drag";
}

TEST(TSlider, TrackPositionsMapAcrossTheWholeRange) {
  auto s = PositionSlider();
  struct {
    int x, value;
  } cases[] = {{0, 0}, {7, 0}, {117, 50}, {226, 100}, {233, 100}, {-40, 0}, {400, 100}};
  // The thumb is 15 pixels wide, so its centre travels from x 7 to 226; at 117 it has covered 110
  // of 219 pixels, which rounds to 50. Points beyond the travel clamp to the ends.
  for (const auto& c : cases) EXPECT_EQ(s->valueAtPosition(c.x), c.value) << "x " << c.x;
  // The thumb centre of a value maps back to that value.
  for (int v = 0; v <= 100; v += 5) {
    s->setValue(v);
    EXPECT_EQ(s->valueAtPosition(s->thumbRect().center().x()), v);
  }
  s->setValue(0);
  EXPECT_EQ(s->thumbRect().left(), 0);
  s->setValue(100);
  // QRect's right edge is the last pixel inside, so 233 is flush with a width of 234.
  EXPECT_EQ(s->thumbRect().right(), 233);
}

TEST(TSlider, ThumbDragTracksAndEndsWithStopTracking) {
  auto s = PositionSlider();
  s->setValue(20);
  QSignalSpy start(s.get(), &TSlider::startTracking);
  QSignalSpy stop(s.get(), &TSlider::stopTracking);
  QSignalSpy up(s.get(), &TSlider::mouseUp);
  QSignalSpy changed(s.get(), &TSlider::valueChanged);

  // Grab the thumb off its centre: the thumb keeps the grab offset, no jump.
  const QPoint grab = s->thumbRect().center() + QPoint(3, 0);
  Press(s.get(), grab);
  EXPECT_TRUE(s->isTracking());
  EXPECT_EQ(s->value(), 20);
  EXPECT_EQ(start.count(), 1);
  const int target = s->thumbRect().center().x();
  s->setValue(20);  // the same value: nothing emitted
  EXPECT_EQ(changed.count(), 0);

  // Drag to where value 37's thumb centre is.
  TSlider probe;
  // A second slider of the same range, skin and size tells where the thumb would stand at 37
  // without disturbing the one being dragged.
  probe.setRange(0, 100);
  ApplyPositionSliderSkin(&probe);
  probe.resize(234, 17);
  probe.setValue(37);
  const int dx = probe.thumbRect().center().x() - target;
  // Both moves are measured from the grab point, not from each other; the whole way from 20 to 37
  // is about 37 pixels.
  Move(s.get(), grab + QPoint(dx / 2, 0));
  EXPECT_TRUE(s->isTracking());
  EXPECT_GT(s->value(), 20);
  const int dragged = s->value();
  // While tracking, the thumb belongs to the user: setValue is ignored, so playback updates cannot
  // pull it away.
  s->setValue(90);  // a display update during the drag does not move the thumb
  EXPECT_EQ(s->value(), dragged);
  EXPECT_EQ(stop.count(), 0);
  Move(s.get(), grab + QPoint(dx, 0));
  Release(s.get(), grab + QPoint(dx, 0));
  EXPECT_EQ(s->value(), 37);
  EXPECT_FALSE(s->isTracking());
  EXPECT_EQ(stop.count(), 1);
  EXPECT_EQ(up.count(), 0) << "a thumb drag ends with stopTracking only";
  EXPECT_GE(changed.count(), 2);
  EXPECT_EQ(changed.last()[0].toInt(), 37);
}

TEST(TSlider, DragPastTheEndsClamps) {
  auto s = PositionSlider();
  s->setValue(50);
  const QPoint c = s->thumbRect().center();
  Press(s.get(), c);
  // The pointer is also 40 pixels below the slider, and the drag goes on regardless.
  Move(s.get(), c + QPoint(1000, 40));
  EXPECT_EQ(s->value(), 100);
  Move(s.get(), c - QPoint(1000, 0));
  EXPECT_EQ(s->value(), 0);
  Release(s.get(), c - QPoint(1000, 0));
  EXPECT_EQ(s->value(), 0);
}

TEST(TSlider, OtherButtonsNeitherMoveNorReport) {
  auto s = PositionSlider();
  QSignalSpy up(s.get(), &TSlider::mouseUp);
  Press(s.get(), QPoint(117, 8), Qt::RightButton);
  Release(s.get(), QPoint(117, 8), Qt::RightButton);
  EXPECT_EQ(s->value(), 0);
  EXPECT_EQ(up.count(), 0);
}

TEST(TSlider, KeysStepAndEachStepEndsLikeADrag) {
  auto s = PositionSlider();
  s->setFocus();
  QSignalSpy stop(s.get(), &TSlider::stopTracking);
  struct {
    Qt::Key key;
    int expected;
  } steps[] = {{Qt::Key_Right, 5}, {Qt::Key_Up, 10},     {Qt::Key_Left, 5},
               {Qt::Key_Down, 0},  {Qt::Key_Down, 0},    {Qt::Key_PageUp, 10},
               {Qt::Key_End, 100}, {Qt::Key_Right, 100}, {Qt::Key_PageDown, 90},
               {Qt::Key_Home, 0}};
  int moves = 0;
  int last = 0;
  for (const auto& st : steps) {
    QTest::keyClick(s.get(), st.key);
    EXPECT_EQ(s->value(), st.expected) << QTest::toString(st.key);
    // Counts the keys that should change the value. Down at 0 and Right at 100 do not, so eight of
    // the ten keys must each give a stopTracking.
    if (st.expected != last) ++moves;
    last = st.expected;
  }
  EXPECT_EQ(stop.count(), moves) << "a key that does not move the thumb reports nothing";
}

TEST(TSlider, VerticalHasItsMinimumAtTheBottom) {
  auto s = EffectSlider(-50, 100);
  EXPECT_EQ(s->value(), 0);  // the range spans 0: the value starts there
  Press(s.get(), QPoint(12, 150));
  Release(s.get(), QPoint(12, 150));
  EXPECT_EQ(s->value(), -50);
  Press(s.get(), QPoint(12, 1));
  Release(s.get(), QPoint(12, 1));
  EXPECT_EQ(s->value(), 100);
  s->setValue(-50);
  EXPECT_EQ(s->thumbRect().bottom(), 151);
  s->setValue(100);
  EXPECT_EQ(s->thumbRect().top(), 0);

  s->setValue(0);
  s->setFocus();
  QTest::keyClick(s.get(), Qt::Key_Up);
  EXPECT_EQ(s->value(), 1);
  QTest::keyClick(s.get(), Qt::Key_Down);
  QTest::keyClick(s.get(), Qt::Key_Down);
  EXPECT_EQ(s->value(), -1);
  QTest::keyClick(s.get(), Qt::Key_PageUp);
  // From -1 up by 15, a tenth of the 150 wide range.
  EXPECT_EQ(s->value(), 14);  // a tenth of the range

  // Dragging the thumb up raises the value.
  s->setValue(0);
  const QPoint c = s->thumbRect().center();
  Press(s.get(), c);
  Move(s.get(), c - QPoint(0, 30));
  Release(s.get(), c - QPoint(0, 30));
  // The thumb, 13 pixels high, travels 139 pixels for 150 values, so 30 pixels are worth about 32.
  EXPECT_GT(s->value(), 25);
  EXPECT_LT(s->value(), 40);
}

TEST(TSlider, WheelStepsAndRangeChangesClamp) {
  auto s = EffectSlider(0, 2000);
  QSignalSpy changed(s.get(), &TSlider::valueChanged);
  Wheel(s.get(), 3);
  EXPECT_EQ(s->value(), 3);
  Wheel(s.get(), -5);
  // Five notches down from 3 would give -2; the value stops at the minimum.
  EXPECT_EQ(s->value(), 0);
  s->setValue(1500);
  changed.clear();
  s->setRange(0, 1000);
  EXPECT_EQ(s->value(), 1000);
  // Shrinking the range moves the value from 1500 to 1000 and reports that once.
  ASSERT_EQ(changed.count(), 1);
  s->setValue(-7);
  EXPECT_EQ(s->value(), 0);
}

// The loop's ends stay in sight where the thumb stands on one, and the span
// between them is shaded only while lit.
TEST(TSlider, MarksShowOverTheThumbAndALitSpanIsShaded) {
  auto s = PositionSlider();
  // Marks are fractions of the range, so A stands at value 50 and B at 80.
  s->setMarks(0.5, 0.8);
  s->setValue(50);  // the thumb's centre stands on A
  const int a = s->thumbRect().center().x();
  ASSERT_TRUE(s->thumbRect().contains(a, 8));
  QImage shot = s->grab().toImage();
  EXPECT_EQ(shot.pixelColor(a, 8), TSlider::markColour(0)) << "A shows on the thumb";

  // Moves the thumb to the far left, away from the three columns compared below.
  s->setValue(0);
  const QImage unlit = s->grab().toImage();
  s->setMarkedSpanLit(true);
  const QImage lit = s->grab().toImage();
  // A is near column 117 and B near 182, so 30 to the right falls between them, 40 to the left
  // falls before A, and column 233 lies after B.
  const int inside = a + 30, outside = a - 40;
  EXPECT_NE(lit.pixel(inside, 8), unlit.pixel(inside, 8)) << "between A and B";
  EXPECT_EQ(lit.pixel(outside, 8), unlit.pixel(outside, 8)) << "before A";
  EXPECT_EQ(lit.pixel(233, 8), unlit.pixel(233, 8)) << "after B";
}

}  // namespace
}  // namespace tvx::test
