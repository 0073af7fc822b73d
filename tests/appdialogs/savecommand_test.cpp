// The save command's rules: output names, the refusal of the open file, the
// combined speed change and the bitrate texts.
#include "app/savecommand.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "render/filesaver.h"
#include "support/Fixtures.h"

namespace tvx::app {
namespace {

TEST(SaveCommand, OutputNameTakesTheFilterExtension) {
  struct TCase {
    const char* chosen;
    int filterIndex;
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
    EXPECT_EQ(SaveTargetName(c.chosen, c.filterIndex), c.expected) << c.chosen;
  EXPECT_EQ(FileKindOf(1), 1);
  EXPECT_EQ(FileKindOf(2), 2);
}

TEST(SaveCommand, RefusesTheOpenFileOnlyAsItsOwnOutput) {
  test::TTempDir dir;
  const std::string open = dir.File("a.mp3");
  test::WriteFile(open, "x", 1);

  EXPECT_TRUE(IsOriginalFile(SaveTargetName(dir.File("a"), 1), open));
  EXPECT_FALSE(IsOriginalFile(SaveTargetName(dir.File("a"), 2), open));  // a.wav beside it
  // Another spelling of the same file and a link to it are the same file.
  EXPECT_TRUE(IsOriginalFile(dir.Path().string() + "/./sub/../a.mp3", open));
  std::filesystem::create_symlink(open, dir.File("link.mp3"));
  EXPECT_TRUE(IsOriginalFile(dir.File("link.mp3"), open));
  EXPECT_FALSE(IsOriginalFile(dir.File("a.mp3"), ""));  // no file open
  EXPECT_STREQ(kOverwriteOriginal,
               "You could not overwrite original file. Please select different file name.");
}

TEST(SaveCommand, TempoPercentCombinesSpeedAndTempoInSinglePrecision) {
  struct TCase {
    int speed, tempo, expected;
  } cases[] = {
      {20, 10, 32},  {-50, -50, -75}, {1, 50, 52},  // 51.5 rounds to even
      {0, 0, 0},     {100, 100, 300}, {0, -50, -50},
      {-50, 100, 0}, {3, 50, 54},  // 54.5 rounds to even
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TempoPercent(c.speed, c.tempo), c.expected) << c.speed << "/" << c.tempo;
}

TEST(SaveCommand, BitrateTextsFollowTheOrdinals) {
  const int kbps[] = {96, 112, 128, 160, 192, 224, 256, 320};
  for (int32_t ordinal = b96; ordinal <= b320; ++ordinal)
    EXPECT_EQ(BitrateKbps(ordinal), kbps[ordinal]);
  std::string text = "unchanged";
  EXPECT_FALSE(BitrateText(8, text));
  EXPECT_FALSE(BitrateText(-1, text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(BitrateKbps(8), 0);
}

}  // namespace
}  // namespace tvx::app
