// Where the player's windows go: a remembered place brought back onto the
// screens there are now, and a window beside the main window.
#include "app/dialogs/WindowPlace.h"

#include <gtest/gtest.h>

namespace tvx::app {
namespace {

// Each row gives a saved rectangle, the screens present now and the top left it must end at. A
// place that runs over an edge slides back just far enough: 520 wide on a 1024 screen gives x 1024
// - 520 = 504, and 379 high on 768 gives y 389. In the row across both monitors, 220 columns lie
// on the first and 300 on the second, so x becomes 1920.
TEST(WindowPlace, ARememberedPlaceComesBackOntoTheScreens) {
  const QRect wide(0, 0, 1920, 1080);
  const QRect small(0, 0, 1024, 768);
  const QRect second(1920, 0, 1280, 1024);  // beside the wide one
  struct {
    const char* what;
    QRect place;
    QList<QRect> screens;
    QPoint expected;
  } const cases[] = {
      {"inside: kept", {100, 200, 520, 379}, {wide}, {100, 200}},
      {"the screen shrank", {1300, 650, 520, 379}, {small}, {504, 389}},
      {"partly off the left and top", {-100, -50, 520, 379}, {wide}, {0, 0}},
      {"on a monitor that has gone", {2500, 300, 520, 379}, {wide}, {1400, 300}},
      {"on the second monitor", {2500, 300, 520, 379}, {wide, second}, {2500, 300}},
      {"across both: onto the one it overlaps most",
       {1700, 100, 520, 379},
       {wide, second},
       {1920, 100}},
      {"larger than the screen: its top left on it", {50, 50, 1200, 900}, {small}, {0, 0}},
      {"no screens known: kept", {5000, 5000, 520, 379}, {}, {5000, 5000}},
  };
  for (const auto& c : cases) {
    const QRect placed = PlaceOnScreen(c.place, c.screens);
    EXPECT_EQ(placed.topLeft(), c.expected) << c.what;
    EXPECT_EQ(placed.size(), c.place.size()) << c.what << ": moved, not resized";
  }
}

// The gap to the main window is 8 pixels. Below, y is 322 + 379 + 8 = 709; above, 800 - 8 - 189 =
// 603; to the right, 100 + 520 + 8 = 628. The last row fits on no side: at the screen's bottom it
// covers 145 rows of the main window, at the top it would cover 146.
TEST(WindowPlace, AWindowBesideTheMainOneCoversNoneOfIt) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize progress(433, 153);  // the Processing window
  struct {
    const char* what;
    QRect main;
    QSize client;
    // A 433 x 153 client becomes a 441 x 189 frame.
    QRect expected;  // frame: 32 pixels of title above the client area, 4 of border
  } const cases[] = {
      {"below, centred", {380, 322, 520, 379}, progress, {419, 709, 441, 189}},
      {"no room below: above", {380, 800, 520, 200}, progress, {419, 603, 441, 189}},
      {"below, slid onto the screen", {-200, 322, 520, 379}, progress, {0, 709, 441, 189}},
      {"neither below nor above: right", {100, 100, 520, 900}, progress, {628, 100, 441, 189}},
      {"only left", {800, 100, 470, 900}, progress, {351, 100, 441, 189}},
      {"nowhere: on the screen, covering least of it",
       {380, 322, 520, 379},
       {600, 432},
       {335, 556, 608, 468}},
  };
  for (const auto& c : cases) {
    const QRect placed = PlaceBeside(c.main, c.client, screen);
    EXPECT_EQ(placed, c.expected) << c.what;
    EXPECT_TRUE(screen.contains(placed)) << c.what;
  }
}

}  // namespace
}  // namespace tvx::app
