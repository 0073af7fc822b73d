// The save command's window-side rules: the kind of a filter index and the
// bitrate texts.
#include "app/dialogs/savecommand.h"

#include <gtest/gtest.h>

namespace tvx::app {
namespace {

TEST(SaveCommand, FilterIndexGivesTheKind) {
  EXPECT_EQ(FileKindOf(1), 1);
  EXPECT_EQ(FileKindOf(2), 2);
  EXPECT_EQ(FileKindOf(0), 2);  // anything but 1 is WAV
}

TEST(SaveCommand, ATypedExtensionThatNamesAKindWinsOverTheFilter) {
  // Kind 1 is MP3 and 2 is WAV. The extension is matched in either case and only in the last path
  // part, so "dir.wav/typed" has none. An unknown one such as .ogg, or a bare trailing dot, leaves
  // the choice to the filter.
  struct TCase {
    const char* typed;
    int32_t filterIndex;
    int32_t kind;
  } cases[] = {{"typed.wav", 1, 2},      {"typed.WAV", 1, 2},     {"typed.mp3", 2, 1},
               {"/a/b/typed.Mp3", 2, 1}, {"typed", 1, 1},         {"typed", 2, 2},
               {"typed.ogg", 1, 1},      {"dir.wav/typed", 1, 1}, {"typed.", 2, 2}};
  for (const TCase& c : cases)
    EXPECT_EQ(FileKindOf(std::string(c.typed), c.filterIndex), c.kind)
        << c.typed << " with filter " << c.filterIndex;
}

TEST(SaveCommand, ANewSongIsOfferedItsNameRetouchedBesideIt) {
  // Only the last extension is replaced: "a.b.c.mp3" keeps "a.b.c". A leading dot does not start
  // an extension, so ".hidden" stays whole, and dots in a folder name are left alone.
  struct {
    const char* song;
    int32_t filterIndex;
    const char* offered;
  } const cases[] = {
      {"/music/Song.flac", 1, "/music/Song (retouched).mp3"},
      {"/music/Song.flac", 2, "/music/Song (retouched).wav"},
      {"/music/a.b.c.mp3", 1, "/music/a.b.c (retouched).mp3"},
      {"/music/no extension", 1, "/music/no extension (retouched).mp3"},
      {"/music/.hidden", 2, "/music/.hidden (retouched).wav"},
      {"/dir.with.dots/take", 1, "/dir.with.dots/take (retouched).mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(RetouchedName(c.song, c.filterIndex), c.offered) << c.song;
}

TEST(SaveCommand, BitrateTextsFollowTheOrdinals) {
  // Indexed by ordinal, so the order must follow b96 to b320, which run from 0 to 7.
  const int kbps[] = {96, 112, 128, 160, 192, 224, 256, 320};
  for (int32_t ordinal = b96; ordinal <= b320; ++ordinal)
    EXPECT_EQ(BitrateKbps(ordinal), kbps[ordinal]);
  // Preset to show that an ordinal outside 0 to 7 leaves the caller's text as it was, besides
  // returning false.
  std::string text = "unchanged";
  EXPECT_FALSE(BitrateText(8, text));
  EXPECT_FALSE(BitrateText(-1, text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(BitrateKbps(8), 0);
}

}  // namespace
}  // namespace tvx::app
