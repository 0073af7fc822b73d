// TDCFFT: an in-place complex forward FFT of 2 ... 8192 points, a recursive
// split-radix decimation in frequency followed by a reordering step with one
// precomputed permutation per size. The twiddle factors and permutations are
// made once, on the first transform object's creation. Owned by the spectrum
// analyser; UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "spectrum/SpectrumEnums.h"

namespace tvx {

struct TDCComplex {
  float re;
  float im;
};

class TDCFFT {
 public:
  static constexpr int32_t kMaxPoints = 8192;

  // Both buffers are allocated and zeroed here, once; the variant is the one
  // the processor's flags choose.
  TDCFFT();

  // An inverse transform would be divided by the point count when set; this
  // system performs forward transforms only, which are never scaled.
  bool Scale = true;
  // Natural frequency order when set; bit-reversed order otherwise.
  bool ReOrder = true;

  TDCFFTSize GetFFTSize() const { return FFFTSize; }
  void SetFFTSize(TDCFFTSize size);  // values outside fts2 ... fts8192 are ignored
  int32_t FFTSizeInt() const { return FFTSizePoints(FFFTSize); }

  // The data buffer, kMaxPoints values; the transform works on the first
  // FFTSizeInt of them.
  TDCComplex* Data() { return FData.get(); }
  const TDCComplex* Data() const { return FData.get(); }

  void Clear();    // zeroes the whole data buffer
  void Process();  // X(k) = sum of x(n) e^(-2 pi i k n / N), unscaled

  // The instruction-set variant in use. Setting one the processor cannot run
  // takes its fallback (RunnableFFTVariant). FPU and SSE give identical
  // results: the same operations in the same order, four floats at a time.
  TFFTVariant Variant() const { return FVariant; }
  void SetVariant(TFFTVariant variant);

 private:
  std::unique_ptr<TDCComplex[]> FData;
  std::unique_ptr<TDCComplex[]> FWork;  // scratch for the reordering
  TDCFFTSize FFFTSize = fts512;
  TFFTVariant FVariant = fvFPU;
};

}  // namespace tvx
