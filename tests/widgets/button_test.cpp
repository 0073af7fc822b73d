/*
 * Drives a skinned button with synthetic mouse and key events, counting clicks with a signal spy,
 * and checks which picture it shows in each state. The later tests compare the pictures
 * themselves: the disabled one pixel by pixel against the normal one, then the sizes and
 * differences for each skin name.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "widgets/QtApp.h"
#include "widgets/pngButton.h"
#include "widgets/skin.h"

namespace tvx::test {
namespace {

// The size matches the play picture, so the point (40, 13) used by the tests is about the centre.
std::unique_ptr<TPngButton> PlayButton() {
  auto b = std::make_unique<TPngButton>();
  ApplyButtonSkin(b.get(), "play");
  b->resize(79, 26);
  return b;
}

TEST(TPngButton, ClickByMouseSpaceAndReturn) {
  auto b = PlayButton();
  QSignalSpy clicked(b.get(), &QAbstractButton::clicked);
  Press(b.get(), QPoint(40, 13));
  EXPECT_TRUE(b->isDown());
  // Equal cache keys mean the same pixmap is shown, not merely one that looks alike.
  EXPECT_EQ(b->currentImage().cacheKey(), b->pressedImage().cacheKey());
  Release(b.get(), QPoint(40, 13));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(b->currentImage().cacheKey(), b->normalImage().cacheKey());

  // A press released off the button is no click.
  Press(b.get(), QPoint(40, 13));
  // The button is 79 wide, so x = 200 is outside it.
  Release(b.get(), QPoint(200, 13));
  EXPECT_EQ(clicked.count(), 1);

  b->setFocus();
  QTest::keyClick(b.get(), Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 2);
  QTest::keyClick(b.get(), Qt::Key_Return);
  // The click from Return may arrive after keyClick has returned, so the count is polled for up to
  // a second.
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 3; }, 1000));
  EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
}

TEST(TPngButton, DisabledIgnoresClicksAndLooksDisabled) {
  auto b = PlayButton();
  QSignalSpy clicked(b.get(), &QAbstractButton::clicked);
  b->setEnabled(false);
  Press(b.get(), QPoint(40, 13));
  Release(b.get(), QPoint(40, 13));
  QTest::keyClick(b.get(), Qt::Key_Space);
  QTest::keyClick(b.get(), Qt::Key_Return);
  // Gives a delayed click time to arrive; without the wait a count of 0 could be read too early.
  QTest::qWait(50);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(b->currentImage().cacheKey(), b->disabledImage().cacheKey());
  // Clicking once more after enabling shows that the spy and the button still work, so the 0 above
  // was due to the disabled state.
  b->setEnabled(true);
  Press(b.get(), QPoint(40, 13));
  Release(b.get(), QPoint(40, 13));
  EXPECT_EQ(clicked.count(), 1);
}

TEST(TPngButton, DisabledLookIsGreyAndFainter) {
  auto b = PlayButton();
  // ARGB32 is not premultiplied, so the colour channels can be compared apart from alpha.
  const QImage normal = b->normalImage().toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage disabled = b->disabledImage().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(normal.size(), QSize(79, 26));
  ASSERT_EQ(disabled.size(), normal.size());
  bool sawColour = false;
  for (int y = 0; y < normal.height(); ++y)
    for (int x = 0; x < normal.width(); ++x) {
      const QRgb n = normal.pixel(x, y), d = disabled.pixel(x, y);
      // A fully transparent pixel can't get any fainter, and the strict alpha comparison below
      // would fail on it.
      if (qAlpha(n) == 0) continue;
      ASSERT_EQ(qRed(d), qGreen(d));
      ASSERT_EQ(qGreen(d), qBlue(d));
      ASSERT_LT(qAlpha(d), qAlpha(n));
      // Red differing from blue is enough to prove a pixel isn't grey.
      if (qRed(n) != qBlue(n)) sawColour = true;
    }
  EXPECT_TRUE(sawColour) << "the normal picture has colour to lose";
}

TEST(TPngButton, EveryButtonHasItsThreePicturesAtItsSize) {
  const struct {
    const char* name;
    QSize size;
  } buttons[] = {{"play", {79, 26}},  {"pause", {76, 26}},    {"stop", {79, 26}},
                 {"open", {97, 25}},  {"save", {97, 25}},     {"bpm", {97, 25}},
                 {"about", {97, 25}}, {"minimize", {37, 19}}, {"help", {37, 19}},
                 {"close", {37, 19}}};
  for (const auto& button : buttons) {
    TPngButton b;
    ApplyButtonSkin(&b, button.name);
    EXPECT_EQ(b.normalImage().size(), button.size) << button.name;
    EXPECT_EQ(b.pressedImage().size(), button.size) << button.name;
    EXPECT_EQ(b.raisedImage().size(), button.size) << button.name;
    EXPECT_NE(b.normalImage().cacheKey(), b.pressedImage().cacheKey()) << button.name;
    // Distinct cache keys could still belong to identical pictures, so the pixels are compared
    // too.
    EXPECT_NE(b.pressedImage().toImage(), b.normalImage().toImage()) << button.name;
    EXPECT_NE(b.raisedImage().toImage(), b.normalImage().toImage()) << button.name;
    EXPECT_EQ(b.sizeHint(), button.size) << button.name;
  }
}

}  // namespace
}  // namespace tvx::test
