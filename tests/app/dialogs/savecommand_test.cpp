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
