/*
 * Reads the processor's flags through cpuid and turns them into a transform choice in two steps:
 * the variant the flags favour, then the one that can run in this build. CpuFeatures caches the
 * reading, and DescribeCpuFeatures repeats both steps to report the outcome.
 */
#include "spectrum/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tvx {

TCpuFeatures ReadCpuFeatures() {
  // Every flag starts false, so a leaf that cannot be read leaves its flags off.
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid checks that the leaf exists, so the extended word is read only
  // when the processor reports extended leaves.
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.MMX = (d >> 23) & 1;
    f.SSE = (d >> 25) & 1;
    f.SSE2 = (d >> 26) & 1;
  }
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) {
    f.Has3DNow = (d >> 31) & 1;
    f.Has3DNowExt = (d >> 30) & 1;
  }
#endif
  return f;
}

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures features = ReadCpuFeatures();
  return features;
}

TFFTVariant PreferredFFTVariant(const TCpuFeatures& features) {
  // The order is the priority: a processor with both 3DNow! and SSE prefers 3DNow! here.
  if (features.Has3DNowExt) return fv3DNowExt;
  if (features.Has3DNow) return fv3DNow;
  if (features.SSE) return fvSSE;
  return fvFPU;
}

TFFTVariant RunnableFFTVariant(TFFTVariant wanted, const TCpuFeatures& features) {
#if defined(__SSE2__)
  // Any wish other than FPU ends as SSE, the 3DNow! variants included.
  if (wanted != fvFPU && features.SSE) return fvSSE;
#else
  (void)wanted;
  (void)features;
#endif
  return fvFPU;
}

const char* FFTVariantName(TFFTVariant variant) {
  switch (variant) {
    case fvSSE:
      return "SSE";
    case fv3DNow:
      return "3DNow!";
    case fv3DNowExt:
      return "3DNow! Extended";
    case fvFPU:
      break;
  }
  return "FPU";
}

std::string DescribeCpuFeatures(const TCpuFeatures& features) {
  auto flag = [](bool on) { return on ? "yes" : "no"; };
  const TFFTVariant preferred = PreferredFFTVariant(features);
  std::string text = std::string("MMX ") + flag(features.MMX) + ", SSE " + flag(features.SSE) +
                     ", SSE2 " + flag(features.SSE2) + ", 3DNow! " + flag(features.Has3DNow) +
                     ", extended 3DNow! " + flag(features.Has3DNowExt) + "; transform " +
                     FFTVariantName(RunnableFFTVariant(preferred, features));
  // Both names appear only when they differ, as in "transform SSE (in place of 3DNow!)".
  if (RunnableFFTVariant(preferred, features) != preferred)
    text += std::string(" (in place of ") + FFTVariantName(preferred) + ")";
#if defined(__SSE2__)
  // Without SSE2 in the build, BlendImagesPacked runs the plain loop too, so the flag is not
  // consulted there.
  text += features.SSE2 ? "; blend SSE2" : "; blend plain";
#else
  text += "; blend plain";
#endif
  return text;
}

}  // namespace tvx
