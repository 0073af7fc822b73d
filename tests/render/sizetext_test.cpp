/*
 * Checks how byte counts and playback settings become the figures shown to a user. Each test walks
 * a table of inputs and compares exact results, so the change of unit, the three significant
 * digits and the rounding are fixed by the rows.
 */
#include <gtest/gtest.h>

#include "render/SaveWorker.h"

namespace tvx {
namespace {

TEST(SizeText, KilobytesThenMegabytesInGeneralFormat) {
  const struct {
    int64_t total;
    const char* text;
  } cases[] = {
      {0, "0 KB"},
      {1'023, "0 KB"},
      {1'024, "1 KB"},
      {1'048'576, "1024 KB"},
      {1'048'577, "1 MB"},
      {1'572'864, "1.5 MB"},
      {12'373'197, "11.8 MB"},  // 11.8000...
      {128'974'848, "123 MB"},
      {1'047'527'424, "999 MB"},     // 999.0
      {1'048'051'712, "1E+003 MB"},  // 999.5 rounds up to four integer digits
      {1'614'807'040, "1.54E+003 MB"},
      {2'097'152'000, "2E+003 MB"},
      {4'294'967'295, "4.1E+003 MB"},
      {int64_t{12'000} * 1'048'576, "1.2E+004 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.total, "."), c.text) << c.total;
}

TEST(SizeText, UsesTheGivenOrTheLocaleDecimalSeparator) {
  EXPECT_EQ(SizeText(1'572'864, ","), "1,5 MB");
  EXPECT_EQ(SizeText(1'614'807'040, ","), "1,54E+003 MB");
  EXPECT_EQ(SizeText(1'572'864), "1.5 MB") << "the C locale's separator";
}

TEST(CombinedTempoPercent, SpeedAndTempoTogether) {
  const struct {
    int32_t speed, tempo, expect;
  } cases[] = {{0, 0, 0},       {20, 10, 32},  {-50, -50, -75}, {1, 50, 52},
               {100, 100, 300}, {-50, 0, -50}, {0, 25, 25},     {3, 50, 54}};  // 54.5 -> 54
  // The two percentages multiply as factors, and a tie goes to the even number: 1 and 50 give 1.01
  // * 1.5 = 1.515, so 51.5 becomes 52, while 54.5 becomes 54.
  for (const auto& c : cases)
    EXPECT_EQ(CombinedTempoPercent(c.speed, c.tempo), c.expect) << c.speed << " " << c.tempo;
}

}  // namespace
}  // namespace tvx
