// The dialog tests' entry: a QApplication on the offscreen platform with a
// private settings folder, so that no test reads or writes the user's settings,
// SDL's dummy audio driver, and the Qt dispatcher as the engine's UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/QtDispatcher.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().data(), 1);

  QApplication application(argc, argv);
  tvx::app::TQtDispatcher dispatcher;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
