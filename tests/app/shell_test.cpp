#include "app/shell.h"

#include <gtest/gtest.h>

#include <QTest>

namespace tvx::app {
namespace {

constexpr QRgb kKey = qRgb(255, 0, 255);

QImage KeyedPicture(int w, int h) {
  QImage picture(w, h, QImage::Format_RGB888);
  picture.fill(kKey);
  return picture;
}

TEST(ApplySkinRegionTest, OneSolidRectangleIsExactlyTheVisiblePart) {
  QImage picture = KeyedPicture(519, 379);
  for (int y = 10; y <= 59; ++y)
    for (int x = 10; x <= 109; ++x) picture.setPixel(x, y, qRgb(20, 90, 160));

  QWidget window;
  TSkinImage image(&window);
  image.setGeometry(0, 0, 520, 379);  // one column wider than its picture
  image.SetPicture(picture);
  ApplySkinRegion(&window, &image, 0);

  EXPECT_EQ(window.size(), QSize(520, 379));
  EXPECT_EQ(window.mask(), QRegion(10, 10, 100, 50));
  EXPECT_EQ(window.mask().boundingRect(), QRect(10, 10, 100, 50));
}

TEST(ApplySkinRegionTest, KeyComesFromColumnOneOfTheKeyRowAndTheLastColumnNeverBelongs) {
  // Rows 0 ... 2 are dark, the rest magenta.
  QImage picture = KeyedPicture(20, 6);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) picture.setPixel(x, y, qRgb(1, 2, 3));
  picture.setPixel(1, 4, kKey);

  // Key row 4: the key is magenta; rows 0 ... 2 hold no key pixel, so each
  // gives columns 0 ... w-2 (the control's last column never belongs).
  QRegion region = SkinRegion(picture, 20, 6, 4);
  EXPECT_EQ(region, QRegion(0, 0, 19, 3));

  // With the control one column wider than the picture, the picture's own
  // last column belongs and the column outside it does not.
  region = SkinRegion(picture, 21, 6, 4);
  EXPECT_EQ(region, QRegion(0, 0, 20, 3));

  // Key row 0 samples the dark colour instead: now rows 0 ... 2 are all key and
  // rows 3 ... 5 are one run each.
  region = SkinRegion(picture, 20, 6, 0);
  EXPECT_EQ(region, QRegion(0, 3, 19, 3));
}

TEST(ApplySkinRegionTest, RunsNeverSpanRows) {
  QImage picture = KeyedPicture(10, 3);
  picture.setPixel(3, 0, qRgb(0, 0, 0));
  picture.setPixel(4, 0, qRgb(0, 0, 0));
  picture.setPixel(6, 1, qRgb(0, 0, 0));
  picture.setPixel(0, 2, qRgb(0, 0, 0));
  const QRegion expected = QRegion(3, 0, 2, 1) + QRegion(6, 1, 1, 1) + QRegion(0, 2, 1, 1);
  EXPECT_EQ(SkinRegion(picture, 10, 3, 1), expected);
}

TEST(WindowDragTest, LeftDragMovesTheWindowRightDragDoesNot) {
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  TSkinImage image(&window);
  image.setGeometry(0, 0, 200, 100);
  window.resize(200, 100);
  window.move(100, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint start = window.pos();

  QTest::mousePress(&image, Qt::RightButton, {}, QPoint(50, 50));
  QMouseEvent move(QEvent::MouseMove, QPointF(70, 60), image.mapToGlobal(QPointF(70, 60)),
                   Qt::NoButton, Qt::RightButton, {});
  QApplication::sendEvent(&image, &move);
  QTest::mouseRelease(&image, Qt::RightButton, {}, QPoint(70, 60));
  EXPECT_EQ(window.pos(), start);

  QTest::mousePress(&image, Qt::LeftButton, {}, QPoint(50, 50));
  QMouseEvent drag(QEvent::MouseMove, QPointF(70, 60), image.mapToGlobal(QPointF(70, 60)),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&image, &drag);
  EXPECT_EQ(window.pos(), start + QPoint(20, 10));

  // Any button's release ends the drag.
  QTest::mouseRelease(&image, Qt::RightButton, {}, QPoint(70, 60));
  QMouseEvent after(QEvent::MouseMove, QPointF(90, 90), image.mapToGlobal(QPointF(90, 90)),
                    Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&image, &after);
  EXPECT_EQ(window.pos(), start + QPoint(20, 10));
}

}  // namespace
}  // namespace tvx::app
