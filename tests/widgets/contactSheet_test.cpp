// Writes a contact sheet of the widgets, skinned, to <build>/screenshots/
// widgets.png for review: the controls laid out on the background as in the
// window, and below it every button in its four looks and both thumb states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>

#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::test {
namespace {

// A stand-in for the spectrum display: segmented white bars on the backdrop.
QPixmap FakeSpectrum() {
  QImage image(257, 73, QImage::Format_RGB32);
  image.fill(QColor(29, 134, 208));
  QPainter p(&image);
  const QColor grid(39, 155, 237);
  // Rows 0, 1 and 72 and the odd rows from 3 up take the grid colour; row 2 and the even rows from
  // 4 to 70 keep the backdrop.
  for (int y = 0; y < 73; ++y)
    if (y <= 1 || y == 72 || (y >= 3 && y % 2 == 1)) p.fillRect(0, y, 257, 1, grid);
  // Thirty-two cells of 8 pixels need 33 lines; the last starts at column 256, so just one of its
  // two columns falls inside the picture.
  for (int i = 0; i <= 32; ++i) p.fillRect(8 * i, 0, 2, 73, grid);
  for (int i = 0; i < 32; ++i) {
    // An exponential fall with a sine ripple, the same on every run. Bar 0 gets 4 + 60 * 0.75 =
    // 49, so its rows run from 22 to 72 and its peak mark sits at row 16.
    const int level =
        4 + static_cast<int>(60 * std::exp(-i / 11.0) * (0.75 + 0.25 * std::sin(i * 1.7)));
    for (int y = 73 - level - 2; y < 73; ++y)
      p.fillRect(8 * i + 2, y, 6, 1, (y % 2 == 0) ? QColor(Qt::white) : grid);
    // The cap of 69 keeps the mark at row 2 or lower, inside the picture.
    const int peak = std::min(69, level + 6);
    p.fillRect(8 * i + 2, 73 - peak - 2, 6, 1, Qt::white);
  }
  return QPixmap::fromImage(image);
}

TEST(ContactSheet, WritesTheWidgetsScreenshot) {
  QWidget window;
  window.setFixedSize(520, 379);
  // The controls are children of the window on the stack, which deletes them when the test ends.
  // Later children lie over earlier ones, so the background has to be created first.
  auto* back = new QLabel(&window);
  back->setPixmap(QPixmap::fromImage(SkinBackground()));
  back->setGeometry(0, 0, 519, 379);
  auto* spectrum = new QLabel(&window);
  spectrum->setPixmap(FakeSpectrum());
  spectrum->setGeometry(20, 38, 257, 73);

  auto label = [&](const QString& text, QRect r, const QFont& font, QColor c, Qt::Alignment a) {
    auto* l = new TaaLabel(text, &window);
    l->setFont(font);
    l->setColor(c);
    l->setAlignment(a);
    l->setGeometry(r);
    return l;
  };
  label("00:01:23", {287, 35, 98, 33}, DisplayFont(24), Qt::black, Qt::AlignCenter);
  label("120.0", {312, 80, 57, 33}, DisplayFont(24), Qt::black, Qt::AlignCenter);
  label("File: tonvarix-demo.wav", {20, 112, 361, 12}, LabelFont(11), Qt::black,
        Qt::AlignLeft | Qt::AlignVCenter);
  const char* values[5] = {"+0%", "-10%", "+1.5 st", "+25 %", "+40 %"};
  const int xs[5] = {42, 112, 182, 252, 322};
  const int widths[5] = {41, 41, 61, 49, 49};
  for (int i = 0; i < 5; ++i)
    label(values[i], {xs[i], 177, widths[i], 12}, LabelFont(11), Qt::white,
          Qt::AlignLeft | Qt::AlignVCenter);

  // Used twice: for the buttons in the window and for the rows of the sheet. "play" must stay
  // first, because the focus goes to the first button found; a new entry also needs another row in
  // the sheet's height.
  struct {
    const char* name;
    QRect r;
    bool enabled;
  } buttons[] = {{"play", {10, 136, 79, 26}, true},   {"pause", {89, 136, 76, 26}, true},
                 {"stop", {165, 136, 79, 26}, true},  {"open", {405, 185, 97, 25}, true},
                 {"save", {405, 220, 97, 25}, true},  {"bpm", {405, 255, 97, 25}, false},
                 {"about", {405, 290, 97, 25}, true}, {"minimize", {395, 1, 37, 19}, true},
                 {"help", {432, 1, 37, 19}, true},    {"close", {469, 1, 37, 19}, true}};
  for (const auto& b : buttons) {
    auto* w = new TPngButton(&window);
    ApplyButtonSkin(w, b.name);
    w->setGeometry(b.r);
    w->setEnabled(b.enabled);
  }
  auto* position = new TSlider(Qt::Horizontal, &window);
  position->setRange(0, 100);
  ApplyPositionSliderSkin(position);
  position->setGeometry(264, 140, 234, 17);
  position->setValue(37);
  const int mins[5] = {-50, -50, -120, 0, 0};
  const int maxs[5] = {100, 100, 120, 2000, 10000};
  // These agree with the captions above: 15 stands for +1.5 st, 500 of 2000 for +25 % and 4000 of
  // 10000 for +40 %.
  const int vals[5] = {0, -10, 15, 500, 4000};
  for (int i = 0; i < 5; ++i) {
    auto* s = new TSlider(Qt::Vertical, &window);
    // The range comes before the value, since setValue clamps to the range in force.
    s->setRange(mins[i], maxs[i]);
    ApplyEffectSliderSkin(s);
    s->setGeometry(xs[i], 195, 25, 152);
    s->setValue(vals[i]);
  }
  auto* knob = new TPNGSlider(&window);
  ApplyKnobSkin(knob);
  knob->setMaximum(10000);
  knob->setValue(8000);
  knob->setGeometry(414, 37, 81, 81);

  // Keyboard focus on the play button, to review the focus mark.
  window.show();
  window.activateWindow();
  // A widget has the keyboard focus only in the active window, so the window is made active before
  // setFocus, and the pending events are handled before the grab.
  QApplication::setActiveWindow(&window);
  window.findChildren<TPngButton*>().front()->setFocus();
  QApplication::processEvents();
  const QPixmap shot = window.grab();
  ASSERT_EQ(shot.size(), QSize(520, 379));

  // The sheet: the window, then one row per button (normal, pressed, raised,
  // disabled), then the thumbs.
  const int rowH = 32;
  // The window ends at row 389 and the button rows start at 399. Ten rows of 32 put the thumbs at
  // 719, with 40 rows left for them.
  QImage sheet(560, 379 + 20 + 10 * rowH + 40, QImage::Format_RGB32);
  sheet.fill(QColor(200, 204, 210));
  QPainter p(&sheet);
  // The window as the screen shows it: cut to the key colour's shape.
  const QImage bg = SkinBackground();
  // Pixels of the key colour drop out of the region. It is moved by the same (20, 10) as the
  // picture drawn next, since the clip is in sheet coordinates.
  p.setClipRegion(
      QRegion(QPixmap::fromImage(bg).createMaskFromColor(bg.pixelColor(1, 0), Qt::MaskInColor))
          .translated(20, 10));
  p.drawPixmap(20, 10, shot);
  // Left on, the clip would swallow all the rows drawn below the window.
  p.setClipping(false);
  int y = 379 + 20;
  for (const auto& b : buttons) {
    // Never shown, just a holder of the four pictures; the loop keeps pointers into it, so it must
    // outlive that loop.
    TPngButton w;
    ApplyButtonSkin(&w, b.name);
    int x = 20;
    for (const QPixmap* pic :
         {&w.normalImage(), &w.pressedImage(), &w.raisedImage(), &w.disabledImage()}) {
      p.fillRect(x - 3, y - 3, pic->width() + 6, pic->height() + 6, QColor(36, 41, 51));
      p.drawPixmap(x, y, *pic);
      x += pic->width() + 16;
    }
    y += rowH;
  }
  int x = 20;
  for (const char* name :
       {"position_thumb", "position_thumb_hot", "fader_thumb", "fader_thumb_hot"}) {
    const QImage pic = SkinImage(name);
    p.fillRect(x - 3, y - 3, pic.width() + 6, pic.height() + 6, QColor(36, 41, 51));
    p.drawImage(x, y, pic);
    x += pic.width() + 20;
  }
  p.end();
  ASSERT_TRUE(QDir().mkpath(TVX_SCREENSHOT_DIR));
  EXPECT_TRUE(sheet.save(QStringLiteral(TVX_SCREENSHOT_DIR "/widgets.png")));
}

}  // namespace
}  // namespace tvx::test
