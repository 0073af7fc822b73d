// TDCFFT against a direct DFT for every size and both variants, the variants
// against each other, the bit-reversed order without ReOrder, and the
// processor-feature choice of variant.

#include "spectrum/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "spectrum/CpuFeatures.h"

namespace {

using namespace tvx;

// The reference for the fast transform, straight from the definition in double precision. The
// factors repeat after n steps, so one table of n serves every product: for n = 8, k = 3 and j = 5
// the index is 15 % 8 = 7. The minus sign makes it the forward transform. The time grows with n *
// n.
std::vector<std::complex<double>> DirectDft(const std::vector<TDCComplex>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> w(n), out(n);
  for (size_t j = 0; j < n; ++j) w[j] = std::polar(1.0, -2 * std::numbers::pi * j / n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < n; ++j) sum += std::complex<double>(x[j].re, x[j].im) * w[k * j % n];
    out[k] = sum;
  }
  return out;
}

// The seed fixes the points, so a failure can be repeated with the same input.
std::vector<TDCComplex> RandomPoints(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<TDCComplex> x(n);
  for (TDCComplex& c : x) c = {d(random), d(random)};
  return x;
}

std::vector<TDCComplex> Transform(const std::vector<TDCComplex>& x, TFFTVariant variant,
                                  bool reorder = true) {
  TDCFFT fft;
  // The enum counts sizes from 2 points upward: 1024 has 10 trailing zero bits and becomes 9, and
  // 2 << 9 is 1024 again. The number of points must be a power of two.
  fft.SetFFTSize(static_cast<TDCFFTSize>(std::countr_zero(x.size()) - 1));
  fft.SetVariant(variant);
  fft.ReOrder = reorder;
  std::copy(x.begin(), x.end(), fft.Data());
  fft.Process();
  // Copies the bins out, since the transform works in its own array and ends with this function.
  return {fft.Data(), fft.Data() + x.size()};
}

TEST(FFT, MatchesTheDirectTransformAtEverySize) {
  // Counts through the enum, so its sizes must stay consecutive and in rising order.
  for (int size = fts2; size <= fts8192; ++size) {
    const size_t n = size_t{2} << size;
    const std::vector<TDCComplex> x = RandomPoints(n, static_cast<uint32_t>(size));
    const std::vector<std::complex<double>> expected = DirectDft(x);
    for (TFFTVariant variant : {fvFPU, fvSSE}) {
      const std::vector<TDCComplex> got = Transform(x, variant);
      double worst = 0;
      for (size_t k = 0; k < n; ++k)
        worst = std::max(worst, std::abs(std::complex<double>(got[k].re, got[k].im) - expected[k]));
      // Random points of size 1: the bins are about sqrt(n); float rounding
      // over log2(n) stages stays far below 1e-5 of that.
      EXPECT_LT(worst, 1e-5 * std::sqrt(double(n)) * (size + 1))
          << n << " points, " << FFTVariantName(variant);
    }
  }
}

TEST(FFT, VariantsGiveIdenticalResults) {
  for (int size = fts2; size <= fts8192; ++size) {
    const std::vector<TDCComplex> x = RandomPoints(size_t{2} << size, 100 + size);
    const std::vector<TDCComplex> plain = Transform(x, fvFPU);
    const std::vector<TDCComplex> packed = Transform(x, fvSSE);
    // Compares bytes and not values, so even a zero of the other sign would count as a difference
    // between the variants.
    EXPECT_EQ(std::memcmp(plain.data(), packed.data(), plain.size() * sizeof(TDCComplex)), 0)
        << (2 << size) << " points";
  }
}

TEST(FFT, WithoutReOrderTheBinsAreInBitReversedOrder) {
  const std::vector<TDCComplex> x = RandomPoints(64, 9);
  const std::vector<TDCComplex> natural = Transform(x, fvFPU);
  const std::vector<TDCComplex> reversed = Transform(x, fvFPU, false);
  for (unsigned k = 0; k < 64; ++k) {
    unsigned r = 0;
    // Mirrors the 6 bits of k, as 64 is 2 to the 6th: 1 becomes 32, and 6, which is 000110,
    // becomes 24, which is 011000.
    for (int b = 0; b < 6; ++b) r |= ((k >> b) & 1u) << (5 - b);
    EXPECT_EQ(reversed[k].re, natural[r].re) << k;
    EXPECT_EQ(reversed[k].im, natural[r].im) << k;
  }
}

TEST(FFT, PropertiesAndClear) {
  TDCFFT fft;
  EXPECT_TRUE(fft.Scale);
  EXPECT_TRUE(fft.ReOrder);
  EXPECT_EQ(fft.GetFFTSize(), fts512);
  EXPECT_EQ(fft.FFTSizeInt(), 512);
  fft.SetFFTSize(fts8192);
  EXPECT_EQ(fft.FFTSizeInt(), 8192);
  fft.SetFFTSize(static_cast<TDCFFTSize>(13));  // no such size: ignored
  EXPECT_EQ(fft.GetFFTSize(), fts8192);
  for (int k = 0; k < TDCFFT::kMaxPoints; ++k) EXPECT_EQ(fft.Data()[k].re, 0.0f);
  std::fill_n(fft.Data(), TDCFFT::kMaxPoints, TDCComplex{1, 2});
  fft.Clear();
  for (int k = 0; k < TDCFFT::kMaxPoints; ++k) ASSERT_EQ(fft.Data()[k].im, 0.0f) << k;
  // A forward transform is never scaled, whatever Scale says.
  fft.SetFFTSize(fts4);
  // A single 1 at the start gives 1 in each bin. A division by the 4 points would show as 0.25.
  fft.Data()[0] = {1, 0};
  fft.Process();
  EXPECT_EQ(fft.Data()[3].re, 1.0f);
}

// The preferred variant depends on the processor alone, the one that runs also on what is
// implemented: a 3DNow! choice falls back to SSE if present and to the plain FPU code otherwise.
TEST(CpuFeatures, PreferenceAndFallback) {
  const struct {
    bool sse, has3DNow, has3DNowExt;
    TFFTVariant preferred, runs;
  } cases[] = {
      {false, false, false, fvFPU, fvFPU},    {true, false, false, fvSSE, fvSSE},
      {true, true, false, fv3DNow, fvSSE},    {true, true, true, fv3DNowExt, fvSSE},
      {false, true, true, fv3DNowExt, fvFPU},
  };
  for (const auto& c : cases) {
    TCpuFeatures f;
    f.SSE = c.sse;
    f.Has3DNow = c.has3DNow;
    f.Has3DNowExt = c.has3DNowExt;
    EXPECT_EQ(PreferredFFTVariant(f), c.preferred);
    EXPECT_EQ(RunnableFFTVariant(PreferredFFTVariant(f), f), c.runs);
  }
  TCpuFeatures k6;
  k6.Has3DNow = true;
  EXPECT_NE(DescribeCpuFeatures(k6).find("transform FPU (in place of 3DNow!)"), std::string::npos);
}

TEST(CpuFeatures, ReadOnceAndUsedByTheTransform) {
  const TCpuFeatures& f = CpuFeatures();
  // The same address both times: the features are held in one object and not built anew for each
  // call.
  EXPECT_EQ(&f, &CpuFeatures());
#if defined(__x86_64__)
  EXPECT_TRUE(f.MMX && f.SSE && f.SSE2);  // every x86-64 processor has them
#endif
  TDCFFT fft;
  EXPECT_EQ(fft.Variant(), RunnableFFTVariant(PreferredFFTVariant(f), f));
  fft.SetVariant(fv3DNowExt);
  // Asking for a 3DNow! variant is not an error; the transform takes the replacement at once and
  // reports that one.
  EXPECT_EQ(fft.Variant(), f.SSE ? fvSSE : fvFPU);
  std::cout << "processor: " << DescribeCpuFeatures(f) << "\n";
}

}  // namespace
