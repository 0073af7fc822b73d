#include <gtest/gtest.h>

#include <QImage>

#include "widgets/aaLabel.h"
#include "widgets/skin.h"

namespace tvx::test {
namespace {

// The mouse reaches the window's picture through a plain label, so the window
// can be dragged by it; a label with a hint must see the mouse for its tooltip.
TEST(TaaLabel, OnlyALabelWithAHintTakesTheMouse) {
  TaaLabel plain("00:00:00");
  EXPECT_TRUE(plain.testAttribute(Qt::WA_TransparentForMouseEvents));
  TaaLabel hinted("---");
  hinted.setToolTip("Bits per minute (BPM)");
  EXPECT_FALSE(hinted.testAttribute(Qt::WA_TransparentForMouseEvents));
  hinted.setToolTip(QString());
  EXPECT_TRUE(hinted.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Drawn over what lies beneath: black antialiased text on a transparent
// ground, with grey levels at the glyphs' edges.
TEST(TaaLabel, DrawsSmoothTextWithoutABackground) {
  TaaLabel label("00:01:23");
  label.setFont(DisplayFont(24));
  label.setColor(Qt::black);
  label.setAlignment(Qt::AlignCenter);
  label.resize(98, 33);
  QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  int clear = 0, solid = 0, edge = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int a = qAlpha(image.pixel(x, y));
      if (a == 0)
        ++clear;
      else if (a == 255)
        ++solid;
      else
        ++edge;
    }
  EXPECT_GT(clear, image.width() * image.height() / 2) << "no background of its own";
  EXPECT_GT(solid, 50);
  EXPECT_GT(edge, 30) << "smooth edges";
}

}  // namespace
}  // namespace tvx::test
