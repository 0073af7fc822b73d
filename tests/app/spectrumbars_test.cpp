#include "app/spectrumbars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tvx::app {
namespace {

constexpr int kH = 73;
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kBack = qRgb(29, 134, 208);
constexpr QRgb kGrid = qRgb(39, 155, 237);

class SpectrumBarsTest : public testing::Test {
 protected:
  SpectrumBarsTest() : FData(8192, 0) { FBars.Setup(); }

  void Frame() { FBars.Compose(FData.data()); }
  QRgb At(int x, int y) const { return FBars.Frame().pixel(x, y); }
  // Rows of bar i's first column that are exactly bar-coloured now.
  std::vector<int> WhiteRows(int bar) const {
    std::vector<int> rows;
    for (int y = 0; y < kH; ++y)
      if (At(8 * bar + 2, y) == kWhite) rows.push_back(y);
    return rows;
  }

  TSpectrumBars FBars;
  std::vector<int32_t> FData;
};

TEST_F(SpectrumBarsTest, ImagesAreTheGradientUnderTheSegmentGrid) {
  const QImage& bar = FBars.Bar();
  const QImage& back = FBars.Backdrop();
  ASSERT_EQ(bar.size(), QSize(257, kH));
  ASSERT_EQ(bar.depth(), 24);
  for (int y = 0; y < kH; ++y) {
    const bool gridRow = y < 2 || y % 2 == 1 || y == 72;
    // A bar column (2) and a gap column (8).
    EXPECT_EQ(bar.pixel(2, y), gridRow ? kGrid : kWhite) << y;
    EXPECT_EQ(back.pixel(2, y), gridRow ? kGrid : kBack) << y;
    EXPECT_EQ(bar.pixel(8, y), kGrid) << y;
    EXPECT_EQ(bar.pixel(9, y), kGrid) << y;
  }
  EXPECT_EQ(bar.pixel(256, 40), kGrid);  // x = 8 * 32
}

TEST(FillGradientTest, StepsEachComponentFromTopToBottom) {
  QImage image(4, 10, QImage::Format_RGB888);
  FillGradient(RGBColor(0, 100, 200), RGBColor(100, 100, 0), image);
  // step = 10 red, -20 blue per row
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 100, 200));
  EXPECT_EQ(image.pixel(3, 5), qRgb(50, 100, 100));
  EXPECT_EQ(image.pixel(1, 9), qRgb(90, 100, 20));
}

TEST_F(SpectrumBarsTest, SilenceSettlesEveryBarAtTwoPixels) {
  for (int i = 0; i < 20; ++i) Frame();
  for (int bar = 0; bar < TSpectrumBars::kBars; ++bar) {
    EXPECT_EQ(FBars.BarLevelOf(bar), 2.0f) << bar;
    // Rows 69 ... 72 come from the lit image; of them only row 70 is bar-coloured.
    EXPECT_EQ(WhiteRows(bar), std::vector<int>{70}) << bar;
    for (int y = 69; y < kH; ++y)
      EXPECT_EQ(At(8 * bar + 4, y), FBars.Bar().pixel(8 * bar + 4, y)) << bar << "," << y;
    EXPECT_EQ(At(8 * bar + 4, 68), kBack) << bar;
  }
}

TEST_F(SpectrumBarsTest, ABinOnlyLiftsTheBarWhoseBandHoldsIt) {
  struct TCase {
    int bin, bar;
  } cases[] = {{1, 0}, {3, 0}, {4, 1}, {150, 21}, {299, 31}};
  for (const TCase& c : cases) {
    TSpectrumBars bars;
    bars.Setup();
    std::vector<int32_t> data(8192, 0);
    data[c.bin] = 1000;          // no upper clamp in the analyser
    data[0] = data[300] = 1000;  // bins outside every band
    bars.Compose(data.data());
    for (int bar = 0; bar < TSpectrumBars::kBars; ++bar)
      EXPECT_EQ(bars.BarLevelOf(bar), bar == c.bar ? 69.0f : 2.0f) << c.bin << " bar " << bar;
    // Height 69 is lit from row 2.
    EXPECT_EQ(bars.Frame().pixel(8 * c.bar + 2, 2), kWhite) << c.bin;
    EXPECT_NE(bars.Frame().pixel(8 * c.bar + 2, 0), kWhite) << c.bin;
  }
}

TEST_F(SpectrumBarsTest, BarFallsFivePixelsAFrameAndThePeakHoldsTwentySixFrames) {
  FData[2] = 1000;
  Frame();
  EXPECT_EQ(FBars.BarLevelOf(0), 69.0f);
  FData[2] = 0;

  std::vector<int> heights{69}, peaks;
  for (int frame = 1; frame <= 45; ++frame) {
    Frame();
    heights.push_back(static_cast<int>(FBars.BarLevelOf(0)));
    peaks.push_back(static_cast<int>(FBars.PeakLevelOf(0)));
    if (frame <= 26) {
      // The marker stays at 69: rows 2 and 3, row 2 bar-coloured.
      EXPECT_EQ(At(2, 2), kWhite) << frame;
    }
    if (frame == 27) {
      EXPECT_NE(At(2, 2), kWhite) << "the peak must have left row 2";
      EXPECT_EQ(At(2, 8), kWhite) << "the peak at 64 lights rows 7 and 8";
    }
  }
  const std::vector<int> expectHeights{69, 64, 59, 54, 49, 44, 39, 34, 29, 24, 19, 14, 9, 4, 2, 2};
  EXPECT_EQ(std::vector<int>(heights.begin(), heights.begin() + 16), expectHeights);

  // Peak: 69 for frames 1 ... 26, then 64, 59, ... until it is no longer above
  // the bar (2); then it snaps to the bar and the hold starts again.
  for (int frame = 1; frame <= 26; ++frame) EXPECT_EQ(peaks[frame - 1], 69) << frame;
  for (int k = 1; k <= 13; ++k) EXPECT_EQ(peaks[26 + k - 1], 69 - 5 * k) << 26 + k;
  EXPECT_EQ(peaks[39], 2) << "snapped onto the bar";
  EXPECT_EQ(peaks[44], 2);
}

TEST_F(SpectrumBarsTest, WhatIsNoLongerDrawnFadesTowardsTheBackdrop) {
  FData[2] = 1000;
  Frame();
  const QImage trail = FBars.Trail();
  // (255 * 27 + 29 * 5) / 32 etc.: 27/32 of the frame over 5/32 of the backdrop.
  EXPECT_EQ(trail.pixel(2, 2),
            qRgb((255 * 27 + 29 * 5) / 32, (255 * 27 + 134 * 5) / 32, (255 * 27 + 208 * 5) / 32));
  FData[2] = 0;
  Frame();  // the bar is at 64 now; row 2 shows the afterglow (peak holds at 69 though)
  EXPECT_EQ(FBars.Frame().pixel(4, 4), trail.pixel(4, 4)) << "row 4 is neither bar nor peak";
}

// Compose says whether the picture changed. A bar at 69 falls for 14 frames,
// its peak for 39, the afterglow fades for longer; then the display settles
// and stays settled while the data stays the same.
TEST_F(SpectrumBarsTest, ReportsAChangeUntilTheDisplayHasSettled) {
  FData[2] = 1000;
  EXPECT_TRUE(FBars.Compose(FData.data()));
  FData[2] = 0;
  int lastChange = 0;
  for (int frame = 1; frame <= 200; ++frame) {
    const QImage before = FBars.Frame().copy();
    const bool changed = FBars.Compose(FData.data());
    EXPECT_EQ(changed, FBars.Frame() != before) << frame;
    if (frame <= 40) {
      EXPECT_TRUE(changed) << "bar or peak still falling in frame " << frame;
    }
    if (changed) lastChange = frame;
  }
  EXPECT_LT(lastChange, 100) << "the afterglow fades out in a few dozen frames";
  for (int bar = 0; bar < TSpectrumBars::kBars; ++bar) {
    EXPECT_EQ(FBars.BarLevelOf(bar), 2.0f) << bar;
    EXPECT_EQ(FBars.PeakLevelOf(bar), 2.0f) << bar;
  }
  FData[150] = 20;  // new data: bar 21 rises
  EXPECT_TRUE(FBars.Compose(FData.data()));
  // Paused: the same spectrum again and again holds the bar where it rose,
  // drawn over the same pixels: nothing more to paint.
  for (int frame = 0; frame < 50; ++frame) EXPECT_FALSE(FBars.Compose(FData.data())) << frame;
  EXPECT_EQ(FBars.BarLevelOf(21), 22.0f);
}

// A bar steady at 30 rises to 32 for one frame: its peak marker then covers
// rows the bar lit, so the picture stays the same while the peak holds. The
// display must not count that as settled: after the hold the marker goes and
// the afterglow of those rows shows.
TEST_F(SpectrumBarsTest, APeakHoldingOverAnUnchangedPictureIsNotSettled) {
  FData[2] = 28;  // height 30
  for (int frame = 0; frame < 100; ++frame) FBars.Compose(FData.data());
  ASSERT_FALSE(FBars.Compose(FData.data()));
  FData[2] = 30;  // height 32, peak 32
  EXPECT_TRUE(FBars.Compose(FData.data()));
  FData[2] = 28;
  int unchanged = 0;
  while (unchanged < 100 && !FBars.Compose(FData.data())) ++unchanged;
  EXPECT_EQ(unchanged, 26) << "frames with the marker at 32 over the bar at 30";
  EXPECT_EQ(FBars.PeakLevelOf(0), 30.0f);
  EXPECT_NE(At(2, kH - 33), kWhite) << "the marker's bar-coloured row fades";
}

// A display that skips settled frames shows exactly what one that composes
// every frame shows: the reference rebuilds its images before each frame,
// which starts it afresh from the same state. The data runs through bursts,
// steady stretches of several lengths (some shorter than a peak's hold) and
// silence.
TEST_F(SpectrumBarsTest, SkippingSettledFramesChangesNoFrame) {
  TSpectrumBars reference;
  reference.Setup();
  uint32_t seed = 12345;
  auto random = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int frames = 0, skipped = 0;
  for (int stretch = 0; stretch < 25; ++stretch) {
    std::fill(FData.begin(), FData.end(), 0);
    if (random(3) != 0)
      for (int k = 0; k < 8; ++k) FData[1 + random(299)] = static_cast<int32_t>(random(80));
    const int length = static_cast<int>(random(4) == 0 ? 1 + random(5) : 10 + random(80));
    for (int i = 0; i < length; ++i, ++frames) {
      const bool changed = FBars.Compose(FData.data());
      reference.UpdateBar();
      reference.Compose(FData.data());
      ASSERT_TRUE(FBars.Frame() == reference.Frame()) << "frame " << frames;
      for (int bar = 0; bar < TSpectrumBars::kBars; ++bar) {
        ASSERT_EQ(FBars.BarLevelOf(bar), reference.BarLevelOf(bar)) << "frame " << frames;
        ASSERT_EQ(FBars.PeakLevelOf(bar), reference.PeakLevelOf(bar)) << "frame " << frames;
      }
      skipped += !changed;
    }
  }
  EXPECT_GT(skipped, frames / 4) << "the sequence should settle now and then";
}

}  // namespace
}  // namespace tvx::app
