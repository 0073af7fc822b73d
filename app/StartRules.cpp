/*
 * Sorts the command line into an action, the files and the few Qt options that bear on the
 * display, then judges from these and the environment whether a window can appear.
 * ReadStartArguments goes from left to right and returns at the first argument that settles the
 * action, so of --help and an unknown option the earlier one counts. Its result feeds
 * NoDisplayReason, which reads only platform and displayGiven from it. Neither keeps state between
 * calls.
 */
#include "app/StartRules.h"

#include <cstring>

namespace tvx::app {

namespace {

// Qt's command-line options (QGuiApplication's, the X11 platform's and
// QApplication's), which Qt takes out of the arguments itself.
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "display",
                                           "geometry",
                                           "name",
                                           "title",
                                           "visual",
                                           "style",
                                           "stylesheet"};
// The list a name stands in decides the parse: an option with a value listed here would leave that
// value to be read as a file, and a flag listed above would swallow the next argument.
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool Among(const std::string& name, const char* const* first, const char* const* last) {
  for (; first != last; ++first)
    if (name == *first) return true;
  return false;
}

// A control character in an option is shown as '?': it must not act on the
// terminal that shows the line.
std::string Printable(std::string text) {
  // Without the cast, a signed char would make bytes from 0x80 up negative, so below 0x20, and
  // both bytes of a UTF-8 letter such as 0xC3 0xA9 would turn into '?'.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

bool Set(const char* value) { return value && *value; }

}  // namespace

TStartArguments ReadStartArguments(int argc, const char* const* argv) {
  TStartArguments result;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // The size test makes "-" and an empty argument files, and it guarantees that arg[1] exists
    // further down.
    if (!options || arg.size() < 2 || arg[0] != '-') {
      result.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      result.action = TStartArguments::saHelp;
      return result;
    }
    if (arg == "--version") {
      result.action = TStartArguments::saVersion;
      return result;
    }
    const std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (Among(name, std::begin(kQtFlags), std::end(kQtFlags))) continue;
    if (Among(name, std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue))) {
      if (i + 1 >= argc) {
        result.action = TStartArguments::saUsageError;
        result.error = "option " + Printable(arg) + " needs a value";
        return result;
      }
      const std::string value = argv[++i];
      // The value was taken whatever it looks like, so "-title --help" sets a title. The last
      // -platform wins.
      if (name == "platform") result.platform = value;
      if (name == "display") result.displayGiven = true;
      continue;
    }
    result.action = TStartArguments::saUsageError;
    result.error = "unknown option " + Printable(arg);
    return result;
  }
  return result;
}

std::string NoDisplayReason(const TStartArguments& arguments,
                            const std::function<const char*(const char*)>& getEnv) {
  const bool x11 = arguments.displayGiven || Set(getEnv("DISPLAY"));
  const bool wayland = Set(getEnv("WAYLAND_DISPLAY"));
  std::string platforms = arguments.platform;
  if (platforms.empty() && Set(getEnv("QT_QPA_PLATFORM"))) platforms = getEnv("QT_QPA_PLATFORM");
  if (platforms.empty())
    return x11 || wayland ? std::string() : "no display to show the window on (DISPLAY is not set)";

  // Qt tries each platform of the list in turn: one that can start is enough.
  std::string missing;
  size_t start = 0;
  // For "xcb;wayland" (11 characters) the rounds cover 0 to 3 and 4 to 11; start then becomes 12
  // and the loop ends. The first variable found missing is the one reported, here DISPLAY.
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    std::string platform = platforms.substr(start, end - start);
    platform = platform.substr(0, platform.find(':'));  // "xcb:option=value"
    start = end + 1;
    if (platform.empty()) continue;
    if (platform == "xcb") {
      if (x11) return {};
      if (missing.empty()) missing = "DISPLAY";
    } else if (platform.rfind("wayland", 0) == 0) {
      if (wayland) return {};
      if (missing.empty()) missing = "WAYLAND_DISPLAY";
    } else {
      // offscreen, minimal, eglfs, vnc, ...: no display server to find.
      return {};
    }
  }
  // Nothing is missing when the list held only empty entries, as in ";".
  if (missing.empty()) return {};
  return "no display to show the window on (" + missing + " is not set)";
}

}  // namespace tvx::app
