#include "spectrum/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/dspUtils.h"

namespace tvx {

namespace {

// Element readers: each brings one sample to the 16-bit scale; divisions
// truncate toward zero.
struct TU8 {
  static constexpr size_t kBytes = 1;
  static int64_t Value(const uint8_t* p) { return ReadU8(p) * 256; }
};
struct TS16 {
  static constexpr size_t kBytes = 2;
  static int64_t Value(const uint8_t* p) { return ReadS16(p); }
};
struct TS24 {
  static constexpr size_t kBytes = 3;
  static int64_t Value(const uint8_t* p) { return ReadS24(p) / 256; }
};
struct TS32 {
  static constexpr size_t kBytes = 4;
  static int64_t Value(const uint8_t* p) { return ReadS32(p) / 65536; }
};
// A float far outside -1 ... 1, an infinity or a NaN would make the rounding
// undefined: the product is held to the 32-bit range and a NaN counts as 0.
struct TF32 {
  static constexpr size_t kBytes = 4;
  static int64_t Value(const uint8_t* p) {
    const double v = ReadF32(p) * 32767.0;
    if (std::isnan(v)) return 0;
    return RoundHalfEven(std::clamp(v, -2147483648.0, 2147483647.0));
  }
};

// Rounded to nearest, ties to even, and held to the 32-bit range.
int32_t RoundToInt32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(RoundHalfEven(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Per TDCFFTSize: the magnitude's weight before the range mapping.
constexpr float kScaleFactor[] = {11.0f, 10.0f, 9.0f, 8.0f, 7.0f, 6.0f, 5.0f,
                                  4.0f,  3.2f,  2.4f, 1.5f, 1.2f, 1.0f};

long double WindowValue(TWindowMode mode, int32_t n, int32_t points) {
  constexpr long double pi = std::numbers::pi_v<long double>;
  const long double N = points;
  const long double t = 2 * pi * n / N;
  switch (mode) {
    case wmHanning:
      return 0.5L - 0.5L * std::cos(t);
    case wmBartlett:
      return n < points / 2 ? 2.0L * n / (N - 1) : 2.0L - 2.0L * n / (N - 1);
    case wmHamming:
      return 0.54L - 0.46L * std::cos(t);
    case wmGaussian: {
      const long double d = 2.0L * n - N;
      return std::exp(-5.0L * d * d / (N * N));
    }
    case wmBlackman:
      return 0.42L - 0.5L * std::cos(t) + 0.08L * std::cos(2 * t);
    case wmBlackmanHarris: {
      const long double h = 2 * pi * (n + 0.5L) / N;
      return 0.35875L - 0.48829L * std::cos(h) + 0.14128L * std::cos(2 * h) -
             0.01168L * std::cos(3 * h);
    }
    case wmRectangular:
      break;
  }
  return 1.0L;
}

}  // namespace

TDCSpectrum::TDCSpectrum()
    : FBuffer(std::make_unique<TVisualBuffer>()),
      FWindow(std::make_unique<long double[]>(kVisualPoints)) {
  FFFT.Scale = false;
  FFFT.ReOrder = true;
  SetFFTSize(fts1024);
  Clear();
}

void TDCSpectrum::Clear() {
  for (auto& row : *FBuffer) row.fill(0);
}

void TDCSpectrum::Process(const void* buffer, int32_t size, uint8_t bits, uint8_t channels,
                          bool isFloat) {
  if (buffer == nullptr || size <= 0 || bits == 0 || channels == 0) return;
  // Widths 1 to 7 would divide by zero below, and no other width can be read:
  // they return before any step, so nothing is scaled twice.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return;

  // SampleSkip is the stride, but the block is divided by SampleSkip + 1: the
  // points come from the first part of the block only.
  const int32_t stride = std::max<int32_t>(FSampleSkip, 1);
  const int32_t frames = size / (bits / 8) / channels;
  const int used = std::min<int>(channels, kVisualRows);
  const int rows = MixChannels ? 1 : used;
  const int32_t count = std::min(frames / (FSampleSkip + 1), FFFT.FFTSizeInt() / 2);

  const auto* bytes = static_cast<const uint8_t*>(buffer);
  switch (bits) {
    case 8:
      Analyse<TU8>(bytes, count, stride, channels, used);
      break;
    case 16:
      Analyse<TS16>(bytes, count, stride, channels, used);
      break;
    case 24:
      Analyse<TS24>(bytes, count, stride, channels, used);
      break;
    default:
      if (isFloat)
        Analyse<TF32>(bytes, count, stride, channels, used);
      else
        Analyse<TS32>(bytes, count, stride, channels, used);
  }
  MapToRange(rows);
  if (OnSpectrumData) OnSpectrumData(*this, FBuffer.get(), FMinY, FMaxY, count, rows);
}

template <class TElement>
void TDCSpectrum::Analyse(const uint8_t* frames, int32_t count, int32_t stride, int channels,
                          int used) {
  TDCComplex* data = FFFT.Data();
  const int32_t points = FFFT.FFTSizeInt();
  const size_t step = static_cast<size_t>(stride) * channels * TElement::kBytes;
  if (MixChannels) {
    // Only the first `used` channels are summed and counted.
    std::fill_n(data, points, TDCComplex{});
    const uint8_t* p = frames;
    for (int32_t i = 0; i < count; ++i, p += step) {
      int64_t sum = 0;
      for (int c = 0; c < used; ++c) sum += TElement::Value(p + c * TElement::kBytes);
      data[i].re = static_cast<float>(sum / used);
    }
    Transform(count, 0);
    return;
  }
  for (int c = 0; c < used; ++c) {
    std::fill_n(data, points, TDCComplex{});
    const uint8_t* p = frames + c * TElement::kBytes;
    for (int32_t i = 0; i < count; ++i, p += step)
      data[i].re = static_cast<float>(TElement::Value(p));
    Transform(count, c);
  }
}

// Window, pre-emphasis, transform and magnitudes of the points in the
// transform's buffer (the first count carry samples, the rest are 0), into
// the first N / 2 entries of row.
void TDCSpectrum::Transform(int32_t count, int row) {
  TDCComplex* data = FFFT.Data();
  const int32_t points = FFFT.FFTSizeInt();
  // The window spans all N points, but 0 * w(n) stays 0: only the points that
  // carry samples change.
  if (WindowMode != wmRectangular) {
    const long double* w = Window();
    for (int32_t n = 0; n < count; ++n)
      data[n].re = static_cast<float>(static_cast<long double>(data[n].re) * w[n]);
  }
  if (PreEmphesisEnabled) {
    // Downwards, so that x(n - 1) is still the value before this step. The
    // point right after the samples takes -a x(count - 1).
    const long double a = PreEmphesis / 100.0L;
    for (int32_t n = std::min(count, points - 1); n >= 1; --n)
      data[n].re = static_cast<float>(data[n].re - a * data[n - 1].re);
  }
  FFFT.Process();
  int32_t* entries = (*FBuffer)[row].data();
  for (int32_t k = 0; k < points / 2; ++k) {
    const long double re = data[k].re, im = data[k].im;
    entries[k] = RoundToInt32(static_cast<float>(std::sqrt(re * re + im * im)));
  }
}

void TDCSpectrum::MapToRange(int rows) {
  const int32_t half = FFFT.FFTSizeInt() / 2;
  const double factor = kScaleFactor[FFFT.GetFFTSize()];
  const double range = static_cast<double>(FMaxY) - FMinY;
  for (int r = 0; r < rows; ++r) {
    int32_t* entries = (*FBuffer)[r].data();
    for (int32_t k = 0; k < half; ++k) {
      double s = entries[k] * factor - 50000.0;
      if (s < 0) s = 0;
      double v = range * s / 700000.0;
      // range * v is range squared times s / 700000: never negative.
      if (Logarithmic) v = std::sqrt(range * v);
      entries[k] = RoundToInt32(FMinY + v);
    }
  }
}

const long double* TDCSpectrum::Window() {
  const int32_t points = FFFT.FFTSizeInt();
  if (FWindowMode != WindowMode || FWindowPoints != points) {
    // Samples only ever reach the first half of the points.
    for (int32_t n = 0; n < points / 2; ++n) FWindow[n] = WindowValue(WindowMode, n, points);
    FWindowMode = WindowMode;
    FWindowPoints = points;
  }
  return FWindow.get();
}

}  // namespace tvx
