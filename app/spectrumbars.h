// The 32-bar spectrum display of the main window: a lit-bar image and an unlit
// backdrop built once, and a frame composed from the analyser's first row on
// every display tick, with bars that fall 5 pixels a frame, peak markers that
// hold and then fall, and an afterglow that fades towards the backdrop.
// The player's form owns one; UI thread only.
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>

namespace tvx::app {

// A colour as the window description stores it: red in the low byte, green in
// the next, blue in the third.
using TColor = uint32_t;
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t RedOf(TColor c) { return c & 0xFF; }
constexpr uint8_t GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr uint8_t BlueOf(TColor c) { return (c >> 16) & 0xFF; }

// Fills the image top to bottom from From to To, one flat colour per row.
void FillGradient(TColor from, TColor to, QImage& image);
// The segment grid: rows 0, 1, every odd row from 3 to 71 and row 72; columns
// 8i and 8i + 1, the gaps between the bars.
void DrawGrid(QImage& image, TColor color);

class TSpectrumBars {
 public:
  static constexpr int kBars = 32;
  // Transform bins of each bar: bar i covers BandEdges[i] ... BandEdges[i+1] - 1.
  static constexpr std::array<int, kBars + 1> BandEdges = {
      1,   4,   9,   13,  18,  25,  30,  40,  50,  60,  70,  80,  85,  90,  100, 105, 110,
      115, 120, 130, 140, 150, 160, 180, 200, 210, 230, 250, 260, 270, 280, 290, 300};

  // Makes the four 24-bit images the size of the paint box (257 x 73).
  explicit TSpectrumBars(QSize size = QSize(257, 73));

  // The show handler's part: set the colours to the display's own, build the
  // bar and backdrop images, start the afterglow from the backdrop.
  void Setup();
  // Rebuilds BarImage and BackdropImage from the five colours.
  void UpdateBar();
  // Composes one frame from row 0 of the analyser's result (at least 300
  // entries) into FrameImage, and says whether the picture differs from the
  // one before, i.e. whether it needs painting. Once a frame changed nothing
  // (picture, levels, peak ages) for the same data as the frame before, the
  // display has settled: until the data or the images change, a call returns
  // false at once.
  bool Compose(const int32_t* data);

  const QImage& Frame() const { return FrameImage; }
  const QImage& Bar() const { return BarImage; }
  const QImage& Backdrop() const { return BackdropImage; }
  const QImage& Trail() const { return TrailImage; }
  float BarLevelOf(int bar) const { return BarLevel[bar]; }
  float PeakLevelOf(int bar) const { return PeakLevel[bar]; }

  TColor BarColorFrom = RGBColor(255, 255, 255);
  TColor BarColorTo = RGBColor(255, 255, 255);
  TColor BackColorFrom = RGBColor(29, 134, 208);
  TColor BackColorTo = RGBColor(29, 134, 208);
  TColor GridColor = RGBColor(39, 155, 237);

 private:
  // Copies columns 2 ... 7 of rows [top, bottom) of BarImage to column left of
  // FrameImage, same rows.
  void CopyBarBlock(int left, int top, int bottom);

  QImage FrameImage;
  QImage PreviousFrame;  // the frame before FrameImage, swapped with it
  QImage TrailImage;
  QImage BarImage;
  QImage BackdropImage;
  std::array<float, kBars> BarLevel{};
  std::array<float, kBars> PeakLevel{};
  std::array<float, kBars> PeakAge{};
  // The bins of the row the last frame was composed from.
  std::array<int32_t, BandEdges.back() - BandEdges.front()> FLastBins{};
  bool FSettled = false;
};

}  // namespace tvx::app
