// Enumerations of the spectrum analyser and its transform.
#pragma once

#include <cstdint>

namespace tvx {

// Transform sizes: member k stands for 2^(k + 1) points.
enum TDCFFTSize : uint8_t {
  fts2,
  fts4,
  fts8,
  fts16,
  fts32,
  fts64,
  fts128,
  fts256,
  fts512,
  fts1024,
  fts2048,
  fts4096,
  fts8192
};

inline constexpr int32_t FFTSizePoints(TDCFFTSize size) { return int32_t{2} << size; }

// Window applied to the points before the transform.
enum TWindowMode : uint8_t {
  wmRectangular,
  wmHanning,
  wmBartlett,
  wmHamming,
  wmGaussian,
  wmBlackman,
  wmBlackmanHarris
};

// Instruction-set variants of the transform, in rising order of preference.
// Only fvFPU and fvSSE are built: no processor made today has 3DNow!, so the
// two 3DNow! members fall back to fvSSE (or fvFPU without SSE).
enum TFFTVariant : uint8_t { fvFPU, fvSSE, fv3DNow, fv3DNowExt };

}  // namespace tvx
