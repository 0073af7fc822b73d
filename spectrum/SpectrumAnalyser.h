// TDCSpectrum: turns a block of interleaved PCM into magnitude spectra scaled
// for display (window, pre-emphasis, transform, magnitudes, range mapping) and
// hands the result buffer to OnSpectrumData. The main window's 25 ms timer
// feeds it the audio about to be heard. Every buffer is made at construction;
// Process allocates nothing. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "spectrum/Fft.h"
#include "spectrum/SpectrumEnums.h"

namespace tvx {

inline constexpr int kVisualRows = 10;
inline constexpr int kVisualPoints = TDCFFT::kMaxPoints;
// Row r: the spectrum of channel r, or of the mix in row 0; entry k of a row
// is bin k, the first N / 2 of a row being filled.
using TVisualBuffer = std::array<std::array<int32_t, kVisualPoints>, kVisualRows>;
using PVisualBuffer = const TVisualBuffer*;

inline const int32_t* RowOf(const TVisualBuffer& buffer, int row) { return buffer[row].data(); }

class TDCSpectrum;
// numSamples: the points that carried samples (not the number of bins);
// channels: the rows filled.
using TDCVisualNotifyEvent =
    std::function<void(const TDCSpectrum& sender, PVisualBuffer data, int32_t minY, int32_t maxY,
                       int32_t numSamples, int32_t channels)>;

class TDCSpectrum {
 public:
  TDCSpectrum();  // fts1024, result buffer cleared

  int32_t GetMinY() const { return FMinY; }
  void SetMinY(int32_t value) { FMinY = value; }
  int32_t GetMaxY() const { return FMaxY; }
  void SetMaxY(int32_t value) { FMaxY = value; }
  bool MixChannels = true;  // one spectrum of the channels' average, or one per channel
  TDCVisualNotifyEvent OnSpectrumData;
  TDCFFTSize GetFFTSize() const { return FFFT.GetFFTSize(); }
  void SetFFTSize(TDCFFTSize size) { FFFT.SetFFTSize(size); }
  uint8_t PreEmphesis = 90;  // in hundredths
  bool PreEmphesisEnabled = true;
  uint8_t GetSampleSkip() const { return FSampleSkip; }
  void SetSampleSkip(uint8_t value) { FSampleSkip = value < 1 ? 1 : value; }
  TWindowMode WindowMode = wmRectangular;
  bool Logarithmic = true;  // square-root compression of the scaled values

  // Analyses size bytes of interleaved frames of bits 8, 16, 24 or 32
  // (isFloat: 32-bit floats) and fires OnSpectrumData. A null buffer, a size
  // of 0 or less, or no channels return at once; so does any other width,
  // leaving the result buffer as it was.
  void Process(const void* buffer, int32_t size, uint8_t bits, uint8_t channels, bool isFloat);
  void Clear();  // zeroes the result buffer; the event does not fire

  PVisualBuffer Data() const { return FBuffer.get(); }
  const TDCFFT& FFT() const { return FFFT; }
  TDCFFT& FFT() { return FFFT; }

 private:
  template <class TElement>
  void Analyse(const uint8_t* frames, int32_t count, int32_t stride, int channels, int used);
  void Transform(int32_t count, int row);
  void MapToRange(int rows);
  const long double* Window();

  int32_t FMinY = 0;
  int32_t FMaxY = 100;
  uint8_t FSampleSkip = 1;
  TDCFFT FFFT;
  std::unique_ptr<TVisualBuffer> FBuffer;
  // The window's values for FWindowMode over FWindowPoints points, remade
  // when either changes.
  std::unique_ptr<long double[]> FWindow;
  TWindowMode FWindowMode = wmRectangular;
  int32_t FWindowPoints = 0;
};

}  // namespace tvx
