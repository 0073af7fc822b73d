// The GUI tests' entry: a QApplication on the offscreen platform, SDL's dummy
// audio driver and a private settings folder unless the caller chose others,
// and the Qt dispatcher as the engine's UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/QtDispatcher.h"

namespace {

// The offscreen platform applies no window mask and says so for every window
// shaped; the mask is still kept and tested, so that line is only noise.
QtMessageHandler gPreviousHandler = nullptr;

void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support setting window masks"))) return;
  if (gPreviousHandler) gPreviousHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QTemporaryDir config;
  if (!getenv("XDG_CONFIG_HOME")) setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().data(), 1);
  QStandardPaths::setTestModeEnabled(true);
  // Test mode puts every process's settings in one ~/.qttest folder, and ctest
  // runs the window's tests side by side: each process keeps a store of its own.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());

  gPreviousHandler = qInstallMessageHandler(QuietMessages);
  QApplication application(argc, argv);
  tvx::app::TQtDispatcher dispatcher;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
