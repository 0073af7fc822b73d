// BlendImages: the weighted average byte by byte, and the packed version
// equal to the plain one on every size, never past the end.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "spectrum/AlphaBlend.h"

namespace {

using namespace tvx;

TEST(BlendImages, WeightsAndTruncation) {
  const struct {
    uint8_t first, second;
    int alpha;
    uint8_t expected;
  } cases[] = {
      {255, 0, 5, 215},  // the afterglow: (255 * 27) div 32
      {0, 255, 5, 39},   // (255 * 5) div 32
      {255, 255, 5, 255},  {100, 200, 0, 100}, {100, 200, 32, 200},
      {100, 200, 16, 150}, {1, 0, 31, 0},      {100, 200, -3, 100},  // weights are held to 0 ... 32
      {100, 200, 40, 200},
  };
  for (const auto& c : cases) {
    for (auto blend : {&BlendImages, &BlendImagesPlain, &BlendImagesPacked}) {
      // 19 bytes: the packed version takes both its paths.
      const std::vector<uint8_t> first(19, c.first), second(19, c.second);
      std::vector<uint8_t> target(19);
      blend(first.data(), second.data(), target.data(), target.size(), c.alpha);
      EXPECT_EQ(target, std::vector<uint8_t>(19, c.expected))
          << int(c.first) << " over " << int(c.second) << " at " << c.alpha;
    }
  }
}

TEST(BlendImages, FadesTowardTheBackdropFrameByFrame) {
  std::vector<uint8_t> trail(3, 255);
  const std::vector<uint8_t> backdrop(3, 0);
  const uint8_t expected[] = {215, 181, 152, 128};
  for (uint8_t e : expected) {
    BlendImages(trail.data(), backdrop.data(), trail.data(), trail.size(), 5);
    EXPECT_EQ(trail, std::vector<uint8_t>(3, e));
  }
}

TEST(BlendImages, PackedEqualsPlainOnEverySizeWithoutPassingTheEnd) {
  std::mt19937 random(5);
  for (size_t bytes : {0, 1, 7, 15, 16, 17, 31, 33, 771, 257 * 73 * 3}) {
    // Exactly sized inputs (AddressSanitizer sees any read past them); the
    // targets carry sentinels after their end.
    std::vector<uint8_t> first(bytes), second(bytes);
    for (uint8_t& b : first) b = static_cast<uint8_t>(random());
    for (uint8_t& b : second) b = static_cast<uint8_t>(random());
    for (int alpha = 0; alpha <= 32; ++alpha) {
      std::vector<uint8_t> plain(bytes + 16, 0xA5), packed(bytes + 16, 0xA5);
      BlendImagesPlain(first.data(), second.data(), plain.data(), bytes, alpha);
      BlendImagesPacked(first.data(), second.data(), packed.data(), bytes, alpha);
      ASSERT_EQ(plain, packed) << bytes << " bytes at " << alpha;
      for (size_t i = bytes; i < plain.size(); ++i) ASSERT_EQ(packed[i], 0xA5) << i;
    }
  }
}

}  // namespace
