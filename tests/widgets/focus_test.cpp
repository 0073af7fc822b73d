// Keyboard focus of the sliders and the knob: a click on one takes no focus
// from the control that has it (so the keys around it keep their meaning),
// Tab gives it, and a focused control shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "widgets/QtApp.h"
#include "widgets/pngslider.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::test {
namespace {

// One control under test. The parent passed to make owns the control it returns, and the name
// becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct TFocusCase {
  const char* name;
  std::function<QWidget*(QWidget* parent)> make;
  QPoint click;  // in the control
};

class FocusTest : public testing::TestWithParam<TFocusCase> {};

TEST_P(FocusTest, AClickTakesNoFocusTabGivesItAndItShows) {
  const TFocusCase& c = GetParam();
  QWidget window;
  window.resize(320, 200);
  // Created before the control, so it comes first in the tab order and a single Tab leads from it
  // to the control.
  auto* before = new QPushButton(QStringLiteral("Play"), &window);
  before->setGeometry(0, 0, 60, 24);
  QWidget* control = c.make(&window);
  control->move(100, 10);
  window.show();
  window.activateWindow();
  // Without an active window the application reports no focus widget, and the checks below would
  // say nothing about the control.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before->setFocus();

  QTest::mouseClick(control, Qt::LeftButton, {}, c.click);
  EXPECT_EQ(QApplication::focusWidget(), before) << "a click leaves the focus where it was";
  // Taken after the click, so a value the click changed shows in both pictures and cannot pass for
  // the focus mark.
  const QImage unfocused = control->grab().toImage();
  // Sent to the button, which still holds the focus; the window then moves it along the tab order.
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), control) << "Tab gives it the focus";
  EXPECT_NE(control->grab().toImage(), unfocused) << "the focus shows";
}

INSTANTIATE_TEST_SUITE_P(Controls, FocusTest,
                         testing::Values(TFocusCase{"PositionSlider",
                                                    [](QWidget* parent) {
                                                      auto* s = new TSlider(Qt::Horizontal, parent);
                                                      ApplyPositionSliderSkin(s);
                                                      s->resize(234, 17);
                                                      return s;
                                                    },
                                                    QPoint(150, 8)},
                                         TFocusCase{"EffectSlider",
                                                    [](QWidget* parent) {
                                                      auto* s = new TSlider(Qt::Vertical, parent);
                                                      // The value starts at 0, a third of the way up, so
                                                      // the click at row 20 lands on the track well above
                                                      // the thumb and not on the thumb itself.
                                                      s->setRange(-50, 100);
                                                      ApplyEffectSliderSkin(s);
                                                      s->resize(25, 152);
                                                      return s;
                                                    },
                                                    QPoint(12, 20)},
                                         TFocusCase{"Knob",
                                                    [](QWidget* parent) {
                                                      // The click at (40, 40) is the middle of the knob,
                                                      // inside its hit map, so the knob takes the press
                                                      // and the test does not pass merely because the
                                                      // press missed.
                                                      auto* k = new TPNGSlider(parent);
                                                      ApplyKnobSkin(k);
                                                      k->setMaximum(10000);
                                                      k->resize(81, 81);
                                                      return k;
                                                    },
                                                    QPoint(40, 40)}),
                         [](const testing::TestParamInfo<TFocusCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace tvx::test
