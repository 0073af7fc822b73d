// The save start both front ends take: the output name, the refusal of the
// open file and the combined speed change the companion is stretched by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/SaveWorker.h"
#include "support/Fixtures.h"

namespace tvx {
namespace {

TSaveRequest Request(const std::string& target, int32_t kind, const std::string& source = {},
                     int32_t speed = 0, int32_t tempo = 0) {
  TSaveRequest r;
  r.TargetName = target;
  r.FileKind = kind;
  r.SourceName = source;
  r.SpeedPercent = speed;
  r.TempoPercent = tempo;
  return r;
}

TEST(StartSave, OutputNameTakesTheKindsExtension) {
  struct TCase {
    const char* chosen;
    int kind;
    const char* expected;
  } cases[] = {
      {"/music/song", 1, "/music/song.mp3"},
      {"/music/song.wav", 1, "/music/song.mp3"},
      {"/music/song.mp3", 2, "/music/song.wav"},
      {"/music/song.mp3", 1, "/music/song.mp3"},
      {"/music/live.2004/song", 2, "/music/live.2004/song.wav"},  // a dotted folder
      {"/music/my.best.song", 1, "/music/my.best.mp3"},           // the last dot only
      {"/music/song", 0, "/music/song.wav"},                      // anything but 1 is WAV
      // The user's spelling of the kind's extension names the file written.
      {"/music/song.WAV", 2, "/music/song.WAV"},
      {"/music/song.Mp3", 1, "/music/song.Mp3"},
      {"/music/song.Mp3", 2, "/music/song.wav"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StartSave(Request(c.chosen, c.kind)).Settings.TargetName, c.expected) << c.chosen;
}

TEST(StartSave, RefusesTheOpenFileOnlyAsItsOwnOutput) {
  test::TTempDir dir;
  auto refused = [](const std::string& target, int kind, const std::string& open) {
    const TSaveStart start = StartSave(Request(target, kind, open));
    EXPECT_TRUE(start.Refusal.empty() || start.Refusal == kOverwriteOriginal) << start.Refusal;
    return !start.Refusal.empty();
  };
  const std::string open = dir.File("a.mp3");
  test::WriteFile(open, "x", 1);

  EXPECT_TRUE(refused(dir.File("a"), 1, open));
  EXPECT_FALSE(refused(dir.File("a"), 2, open));  // a.wav beside it
  // Another spelling of the same file and a link to it are the same file.
  EXPECT_TRUE(refused(dir.Path().string() + "/./sub/../a.mp3", 1, open));
  std::filesystem::create_symlink(open, dir.File("link.mp3"));
  EXPECT_TRUE(refused(dir.File("link.mp3"), 1, open));
  EXPECT_FALSE(refused(dir.File("a.mp3"), 1, ""));  // no file open
}

TEST(StartSave, TempoPercentCombinesSpeedAndTempoInSinglePrecision) {
  struct TCase {
    int speed, tempo, expected;
  } cases[] = {
      {20, 10, 32},  {-50, -50, -75}, {1, 50, 52},  // 51.5 rounds to even
      {0, 0, 0},     {100, 100, 300}, {0, -50, -50},
      {-50, 100, 0}, {3, 50, 54},  // 54.5 rounds to even
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StartSave(Request("out.wav", 2, "", c.speed, c.tempo)).Settings.TempoPercent,
              c.expected)
        << c.speed << "/" << c.tempo;
}

}  // namespace
}  // namespace tvx
