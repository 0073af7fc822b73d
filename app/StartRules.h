// The player's command line and the checks made before the application object
// exists, so that none of them needs a display: --help, --version, a usage
// error, the files named, and whether there is a display to show the window
// on. Pure functions; the main thread calls them at start.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tvx::app {

struct TStartArguments {
  enum TAction { saRun, saHelp, saVersion, saUsageError };
  TAction action = saRun;
  std::string error;               // saUsageError: what is wrong, one line
  std::vector<std::string> files;  // the files named, in order (the first is opened)
  // Qt's own options that decide the display: -platform NAME, -display NAME.
  std::string platform;
  bool displayGiven = false;
};

// Reads argv[1 ...]. Options come before "--"; after it every argument is a
// file, as is "-". Qt's own options (-platform NAME, -style NAME, -reverse,
// ..., with one dash or two) are left to Qt; any other option is a usage
// error.
TStartArguments ReadStartArguments(int argc, const char* const* argv);

// Why the window cannot be shown ("no display to show the window on (DISPLAY
// is not set)"), or empty when it can: the platform asked for (-platform,
// else QT_QPA_PLATFORM, a ';'-separated list) needs no display (offscreen,
// minimal, ...) or finds the one it needs; with none asked for, DISPLAY or
// WAYLAND_DISPLAY. An unset and an empty variable are the same. getEnv reads
// the environment.
std::string NoDisplayReason(const TStartArguments& arguments,
                            const std::function<const char*(const char*)>& getEnv);

}  // namespace tvx::app
