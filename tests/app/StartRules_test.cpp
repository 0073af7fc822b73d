// The player's command line and its display check, as tables of what a user
// types and what the environment holds.
#include "app/StartRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tvx::app {
namespace {

// Puts a program name in front, because ReadStartArguments takes what main gets, where entry 0 is
// the program: Read({"-x"}) passes an argc of 2. The vector is a local copy that ends with the
// call, but the strings it points to are the tests' literals, which outlive it.
TStartArguments Read(std::vector<const char*> args) {
  args.insert(args.begin(), "tonvarix");
  return ReadStartArguments(static_cast<int>(args.size()), args.data());
}

TEST(StartArguments, FilesOptionsAndQtsOwn) {
  using A = TStartArguments;
  // A lone "-" and whatever follows "--" count as files, even "-h". An option that takes a value
  // consumes the next argument, so "offscreen" and "Fusion" never reach files. In the --bo row the
  // hex escape ends at the bracket and makes one control byte, which the message must show as "?".
  struct {
    std::vector<const char*> args;
    A::TAction action;
    std::vector<std::string> files;
    std::string error;
  } const cases[] = {
      {{}, A::saRun, {}, ""},
      {{"song.mp3"}, A::saRun, {"song.mp3"}, ""},
      {{"a.mp3", "b.wav"}, A::saRun, {"a.mp3", "b.wav"}, ""},
      {{"--bogus", "song.mp3"}, A::saUsageError, {}, "unknown option --bogus"},
      {{"-x"}, A::saUsageError, {}, "unknown option -x"},
      {{"--bo\x1b[2Jgus"}, A::saUsageError, {}, "unknown option --bo?[2Jgus"},
      {{"--", "--bogus", "-h"}, A::saRun, {"--bogus", "-h"}, ""},
      {{"-"}, A::saRun, {"-"}, ""},
      {{"song.mp3", "--help"}, A::saHelp, {"song.mp3"}, ""},
      {{"-h"}, A::saHelp, {}, ""},
      {{"--version"}, A::saVersion, {}, ""},
      {{"-platform", "offscreen", "song.mp3"}, A::saRun, {"song.mp3"}, ""},
      {{"--style", "Fusion", "-reverse", "song.mp3"}, A::saRun, {"song.mp3"}, ""},
      {{"-platform"}, A::saUsageError, {}, "option -platform needs a value"},
  };
  for (const auto& c : cases) {
    const A got = Read(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(got.action, c.action) << what;
    // The files are compared for a run only, so the song.mp3 in the --help row is not checked.
    if (c.action == A::saRun) {
      EXPECT_EQ(got.files, c.files) << what;
    }
    EXPECT_EQ(got.error, c.error) << what;
  }
  // The table has no column for these two results: the value that -platform keeps and the flag
  // that -display sets.
  EXPECT_EQ(Read({"-platform", "offscreen"}).platform, "offscreen");
  EXPECT_TRUE(Read({"-display", ":3"}).displayGiven);
}

TEST(StartArguments, ADisplayIsNeededUnlessThePlatformNeedsNone) {
  const std::string noX = "no display to show the window on (DISPLAY is not set)";
  const std::string noWayland = "no display to show the window on (WAYLAND_DISPLAY is not set)";
  // With no platform named, either display will do. A named one needs its own, so xcb with only
  // WAYLAND_DISPLAY fails. In a list one usable entry is enough; when none is, the reason is the
  // first entry's, so "wayland;xcb" reports WAYLAND_DISPLAY.
  struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<const char*> args;
    std::string reason;
  } const cases[] = {
      {"nothing", {}, {}, noX},
      {"an empty DISPLAY", {{"DISPLAY", ""}}, {}, noX},
      {"X", {{"DISPLAY", ":0"}}, {}, ""},
      {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, ""},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, ""},
      {"minimal", {{"QT_QPA_PLATFORM", "minimal"}}, {}, ""},
      {"xcb without X", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}}, {}, noX},
      {"xcb with options", {{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":1"}}, {}, ""},
      {"wayland without it", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {}, noWayland},
      {"a list, the second can start",
       {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}},
       {},
       ""},
      {"a list, neither can", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, {}, noWayland},
      {"-platform before the variable",
       {{"QT_QPA_PLATFORM", "xcb"}},
       {"-platform", "offscreen"},
       ""},
      {"-display", {}, {"-display", ":2"}, ""},
  };
  for (const auto& c : cases) {
    // Reads the row's map in place of the real environment, so the result does not depend on the
    // machine. As with getenv, a missing name gives null and a set but empty one gives "", which
    // lets the empty DISPLAY row differ from the first.
    const auto getEnv = [&c](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(NoDisplayReason(Read(c.args), getEnv), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace tvx::app
