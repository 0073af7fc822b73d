// The processor's feature flags, read once on first use (the analyser and the
// blend ask at start-up), and the code paths they choose: the transform
// variant and the image blend. Read-only after the first call; any thread.
#pragma once

#include <string>

#include "spectrum/SpectrumEnums.h"

namespace tvx {

struct TCpuFeatures {
  bool MMX = false;          // standard feature word (cpuid 1, EDX) bit 23
  bool SSE = false;          // bit 25
  bool SSE2 = false;         // bit 26: the packed blend uses SSE2
  bool Has3DNow = false;     // extended feature word (cpuid 0x80000001, EDX) bit 31
  bool Has3DNowExt = false;  // bit 30
};

// What the processor reports now; all false without feature identification.
TCpuFeatures ReadCpuFeatures();
// ReadCpuFeatures, taken once.
const TCpuFeatures& CpuFeatures();

// The preferred variant for these flags (extended 3DNow!, 3DNow!, SSE, FPU).
TFFTVariant PreferredFFTVariant(const TCpuFeatures& features);
// The variant that runs in its place: 3DNow! falls back to SSE or FPU, and SSE
// to FPU where it is missing or not built.
TFFTVariant RunnableFFTVariant(TFFTVariant wanted, const TCpuFeatures& features);
const char* FFTVariantName(TFFTVariant variant);  // "FPU", "SSE", "3DNow!", "3DNow! Extended"

// One line for a diagnostics report: the flags and the paths taken.
std::string DescribeCpuFeatures(const TCpuFeatures& features);

}  // namespace tvx
