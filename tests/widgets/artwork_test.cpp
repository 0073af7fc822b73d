// The skin's properties the window relies on: the background's size and key
// colour, the shape the key colour cuts (one piece, no holes, every control
// inside it), legible panels under the labels, the pictures' sizes, the fonts.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QFontInfo>
#include <QPixmap>
#include <QRegion>
#include <deque>

#include "widgets/skin.h"

namespace tvx::test {
namespace {

// The shape a picture's key colour (at column 1 of the key row) leaves.
QRegion KeyRegion(const QImage& image, int keyRow = 0) {
  const QColor key = image.pixelColor(1, keyRow);
  const QPixmap pixmap = QPixmap::fromImage(image);
  return QRegion(pixmap.createMaskFromColor(key, Qt::MaskInColor));
}

// Number of pixels reachable from `from` through pixels with inside(x, y).
template <typename F>
int FloodCount(const QSize& size, QPoint from, F inside) {
  std::vector<char> seen(size.width() * size.height(), 0);
  std::deque<QPoint> todo{from};
  int count = 0;
  while (!todo.empty()) {
    const QPoint p = todo.front();
    todo.pop_front();
    if (p.x() < 0 || p.y() < 0 || p.x() >= size.width() || p.y() >= size.height()) continue;
    char& s = seen[p.y() * size.width() + p.x()];
    if (s || !inside(p.x(), p.y())) continue;
    s = 1;
    ++count;
    todo.insert(todo.end(),
                {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)});
  }
  return count;
}

double Luma(QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); }

double MeanLuma(const QImage& image, const QRect& r) {
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) sum += Luma(image.pixel(x, y));
  return sum / (r.width() * r.height());
}

TEST(Artwork, KeyRegionOfASolidRectangleIsThatRectangle) {
  QImage image(519, 379, QImage::Format_RGB888);
  image.fill(QColor(255, 0, 255));
  for (int y = 10; y <= 59; ++y)
    for (int x = 10; x <= 109; ++x) image.setPixelColor(x, y, QColor(40, 50, 60));
  const QRegion r = KeyRegion(image);
  EXPECT_EQ(r, QRegion(10, 10, 100, 50));
}

TEST(Artwork, BackgroundIsOneShapeWithoutHoles) {
  const QImage bg = SkinBackground();
  ASSERT_FALSE(bg.isNull());
  EXPECT_EQ(bg.size(), QSize(519, 379));
  EXPECT_FALSE(bg.hasAlphaChannel()) << "a 24-bit picture";
  const QColor key = bg.pixelColor(1, 0);
  EXPECT_EQ(key, QColor(255, 0, 255));

  const QRegion shape = KeyRegion(bg);
  EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 519, 379));
  int area = 0;
  for (const QRect& r : shape) area += r.width() * r.height();
  EXPECT_GT(area, 519 * 379 * 98 / 100);
  EXPECT_LT(area, 519 * 379);

  // One connected piece of window pixels, and every key pixel reaches the
  // picture's edge (the key colour never makes a hole inside).
  const auto isWindow = [&](int x, int y) { return bg.pixelColor(x, y) != key; };
  EXPECT_EQ(FloodCount(bg.size(), QPoint(259, 189), isWindow), area);
  const auto isKey = [&](int x, int y) { return bg.pixelColor(x, y) == key; };
  const int keys = 519 * 379 - area;
  int reached = 0;
  for (QPoint corner : {QPoint(0, 0), QPoint(518, 0), QPoint(0, 378), QPoint(518, 378)})
    reached += FloodCount(bg.size(), corner, isKey);
  EXPECT_EQ(reached, keys);
}

TEST(Artwork, EveryControlLiesInsideTheShape) {
  const QRegion shape = KeyRegion(SkinBackground());
  // Positions and sizes of the window's controls (the last column of the
  // window, 519, is outside the picture and never part of the shape).
  const QRect controls[] = {
      {20, 38, 257, 73},   {414, 37, 81, 81},   {287, 35, 98, 33},   {312, 80, 57, 33},
      {20, 112, 361, 12},  {10, 136, 79, 26},   {89, 136, 76, 26},   {165, 136, 79, 26},
      {264, 140, 234, 17}, {42, 177, 41, 12},   {112, 177, 41, 12},  {182, 177, 61, 12},
      {252, 177, 49, 12},  {322, 177, 49, 12},  {42, 195, 25, 152},  {112, 195, 25, 152},
      {182, 195, 25, 152}, {252, 195, 25, 152}, {322, 195, 25, 152}, {405, 185, 97, 25},
      {405, 220, 97, 25},  {405, 255, 97, 25},  {405, 290, 97, 25},  {395, 1, 37, 19},
      {432, 1, 37, 19},    {469, 1, 37, 19}};
  for (const QRect& c : controls)
    EXPECT_EQ(shape.intersected(c), QRegion(c)) << c.x() << "," << c.y();
}

TEST(Artwork, LabelsSitOnPanelsThatKeepThemLegible) {
  const QImage bg = SkinBackground();
  // Black text: the time, tempo and name labels sit on the light display glass.
  for (const QRect& r : {QRect(287, 35, 98, 33), QRect(312, 80, 57, 33), QRect(20, 112, 361, 12)})
    EXPECT_GT(MeanLuma(bg, r), 170.0) << r.x() << "," << r.y();
  // White text: the five value labels sit on the dark effect panel.
  for (int x : {42, 112, 182, 252, 322}) EXPECT_LT(MeanLuma(bg, QRect(x, 177, 41, 12)), 60.0) << x;
  // The spectrum area shows the display's unlit colours before its first frame.
  EXPECT_EQ(bg.pixelColor(22, 40), QColor(29, 134, 208));
  EXPECT_EQ(bg.pixelColor(20, 40), QColor(39, 155, 237));
}

TEST(Artwork, SliderAndKnobPicturesFitTheirControls) {
  EXPECT_EQ(SkinImage("position_ruler").size(), QSize(234, 17));
  EXPECT_EQ(SkinImage("position_ruler_filled").size(), QSize(234, 17));
  EXPECT_EQ(SkinImage("position_thumb").height(), 17);
  EXPECT_EQ(SkinImage("position_thumb_hot").size(), SkinImage("position_thumb").size());
  EXPECT_EQ(SkinImage("fader_ruler").size(), QSize(25, 152));
  EXPECT_EQ(SkinImage("fader_ruler_filled").size(), QSize(25, 152));
  EXPECT_EQ(SkinImage("fader_thumb").width(), 25);
  EXPECT_EQ(SkinImage("fader_thumb_hot").size(), SkinImage("fader_thumb").size());
  for (const char* k : {"knob_background", "knob_foreground", "knob_hitmap"})
    EXPECT_EQ(SkinImage(k).size(), QSize(81, 81)) << k;
  EXPECT_EQ(AppIcon().size(), QSize(256, 256));
  EXPECT_EQ(AboutPicture().size(), QSize(164, 316));
}

TEST(Artwork, DisplayFontIsTheBundledCondensedFace) {
  const QString family = LoadDisplayFont();
  EXPECT_EQ(family, "Roboto Condensed");
  const QFontInfo info(DisplayFont(24));
  EXPECT_EQ(info.family(), family);
  EXPECT_TRUE(info.bold());
  EXPECT_EQ(info.pixelSize(), 24);
  EXPECT_EQ(LoadDisplayFont(), family) << "loaded once";
  EXPECT_FALSE(LoadLabelFont().isEmpty());
}

}  // namespace
}  // namespace tvx::test
