#include "app/spectrumbars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "spectrum/AlphaBlend.h"

namespace tvx::app {

namespace {

// 24 bits per pixel, bytes in red, green, blue order.
constexpr QImage::Format kFormat = QImage::Format_RGB888;

void FillRow(QImage& image, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (y < 0 || y >= image.height()) return;
  uint8_t* p = image.scanLine(y);
  for (int x = 0; x < image.width(); ++x, p += 3) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

void FillColumn(QImage& image, int x, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || x >= image.width()) return;
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* p = image.scanLine(y) + 3 * x;
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

uint8_t GradientComponent(uint8_t from, float step, int y) {
  const double v = std::nearbyint(static_cast<double>(from) + y * static_cast<double>(step));
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

int RoundLevel(float level) { return static_cast<int>(std::nearbyint(level)); }

}  // namespace

void FillGradient(TColor from, TColor to, QImage& image) {
  const int h = image.height();
  if (h <= 0) return;
  const float stepR = static_cast<float>(RedOf(to) - RedOf(from)) / static_cast<float>(h);
  const float stepG = static_cast<float>(GreenOf(to) - GreenOf(from)) / static_cast<float>(h);
  const float stepB = static_cast<float>(BlueOf(to) - BlueOf(from)) / static_cast<float>(h);
  for (int y = 0; y <= h; ++y)  // row h lies outside the image; FillRow skips it
    FillRow(image, y, GradientComponent(RedOf(from), stepR, y),
            GradientComponent(GreenOf(from), stepG, y), GradientComponent(BlueOf(from), stepB, y));
}

void DrawGrid(QImage& image, TColor color) {
  const uint8_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
  FillRow(image, 0, r, g, b);
  FillRow(image, 1, r, g, b);
  for (int i = 0; i <= 34; ++i) FillRow(image, 2 * i + 3, r, g, b);
  FillRow(image, 72, r, g, b);
  for (int i = 0; i <= 32; ++i) {
    FillColumn(image, 8 * i, r, g, b);
    FillColumn(image, 8 * i + 1, r, g, b);
  }
}

TSpectrumBars::TSpectrumBars(QSize size)
    : FrameImage(size, kFormat),
      PreviousFrame(size, kFormat),
      TrailImage(size, kFormat),
      BarImage(size, kFormat),
      BackdropImage(size, kFormat) {
  for (QImage* image : {&FrameImage, &PreviousFrame, &TrailImage, &BarImage, &BackdropImage})
    image->fill(0);
}

void TSpectrumBars::Setup() {
  BarColorFrom = BarColorTo = RGBColor(255, 255, 255);
  BackColorFrom = BackColorTo = RGBColor(29, 134, 208);
  GridColor = RGBColor(39, 155, 237);
  UpdateBar();
  TrailImage = BackdropImage.copy();
  FrameImage = BackdropImage.copy();
  FSettled = false;
}

void TSpectrumBars::UpdateBar() {
  QImage temporary(BarImage.size(), kFormat);
  FillGradient(BarColorFrom, BarColorTo, temporary);
  DrawGrid(temporary, GridColor);
  BarImage = temporary.copy();

  temporary = QImage(BackdropImage.size(), kFormat);
  FillGradient(BackColorFrom, BackColorTo, temporary);
  DrawGrid(temporary, GridColor);
  BackdropImage = temporary;
  FSettled = false;
}

void TSpectrumBars::CopyBarBlock(int left, int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, FrameImage.height());
  if (left + 6 > FrameImage.width() || BarImage.width() < 8) return;
  for (int y = top; y < bottom; ++y)
    std::memcpy(FrameImage.scanLine(y) + 3 * left, BarImage.constScanLine(y) + 3 * 2, 6 * 3);
}

bool TSpectrumBars::Compose(const int32_t* data) {
  const int32_t* bins = data + BandEdges.front();
  const bool sameData = std::equal(FLastBins.begin(), FLastBins.end(), bins);
  // Settled: the same data on the same state gives the same frame and state.
  if (FSettled && sameData) return false;
  std::copy(bins, bins + FLastBins.size(), FLastBins.begin());
  const auto lastBars = BarLevel;
  const auto lastPeaks = PeakLevel;
  const auto lastAges = PeakAge;

  // The frame before moves aside (the paint box keeps FrameImage's address);
  // the new one is composed over it from the afterglow.
  FrameImage.swap(PreviousFrame);
  const int h = FrameImage.height();
  const int cap = h - 4;
  std::memcpy(FrameImage.bits(), TrailImage.constBits(), FrameImage.sizeInBytes());

  for (int i = 0; i < kBars; ++i) {
    // Level: the loudest bin of the band, lifted by 2 so a bar never vanishes.
    int64_t level = 0;
    for (int k = BandEdges[i]; k < BandEdges[i + 1]; ++k) level = std::max<int64_t>(level, data[k]);
    level += 2;
    int L = level > 0 ? static_cast<int>(std::min<int64_t>(level, cap)) : 0;

    // Fall: at most 5 pixels per frame.
    BarLevel[i] -= 5.0f;
    if (static_cast<float>(L) > BarLevel[i])
      BarLevel[i] = static_cast<float>(L);
    else
      L = RoundLevel(BarLevel[i]);
    CopyBarBlock(8 * i + 2, h - L - 2, h);

    // Peak: holds while its age is at most 8.0 (26 frames), then falls.
    PeakAge[i] += 0.3f;
    if (PeakAge[i] > 8.0f) PeakLevel[i] -= 5.0f;
    int P = RoundLevel(PeakLevel[i]);
    P = P > 0 ? std::min(P, cap) : 0;
    if (BarLevel[i] >= PeakLevel[i]) {
      PeakLevel[i] = BarLevel[i];
      PeakAge[i] = 0.0f;
    } else {
      CopyBarBlock(8 * i + 2, h - P - 2, h - P);
    }
  }

  // Afterglow for the next frame: 27/32 of this frame over 5/32 of the backdrop.
  BlendImages(FrameImage.constBits(), BackdropImage.constBits(), TrailImage.bits(),
              static_cast<size_t>(FrameImage.sizeInBytes()), 5);

  // An unchanged frame leaves the afterglow as it was, so with unchanged
  // levels and data the next frame would be this one again.
  const bool changed = std::memcmp(FrameImage.constBits(), PreviousFrame.constBits(),
                                   static_cast<size_t>(FrameImage.sizeInBytes())) != 0;
  FSettled =
      !changed && sameData && BarLevel == lastBars && PeakLevel == lastPeaks && PeakAge == lastAges;
  return changed;
}

}  // namespace tvx::app
