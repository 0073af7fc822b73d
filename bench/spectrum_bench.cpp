// The display's per-tick work: TDCSpectrum.Process of one 25 ms request
// (1102 frames of 16-bit stereo at 44100 Hz) with the main window's settings
// (goal under 30 us), the transform alone per size and variant, and the
// afterglow blend of the 257 x 73 display (goal under 10 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "spectrum/AlphaBlend.h"
#include "spectrum/CpuFeatures.h"
#include "spectrum/SpectrumAnalyser.h"

namespace {

using namespace tvx;

void BM_SpectrumProcess1102Frames(benchmark::State& state) {
  TDCSpectrum spectrum;
  spectrum.SetMinY(0);
  spectrum.SetMaxY(71);
  spectrum.SetFFTSize(fts1024);
  spectrum.PreEmphesis = 92;
  spectrum.SetSampleSkip(2);
  spectrum.WindowMode = static_cast<TWindowMode>(state.range(0));
  int64_t sink = 0;
  spectrum.OnSpectrumData = [&](const TDCSpectrum&, PVisualBuffer data, int32_t, int32_t, int32_t,
                                int32_t) { sink += (*data)[0][10]; };
  std::vector<int16_t> block(1102 * 2);
  for (size_t n = 0; n < 1102; ++n) {
    block[2 * n] = static_cast<int16_t>(12000 * std::sin(n * 0.07) + 3000 * std::sin(n * 1.3));
    block[2 * n + 1] = static_cast<int16_t>(9000 * std::sin(n * 0.05));
  }
  for (auto _ : state) {
    spectrum.Process(block.data(), 1102 * 4, 16, 2, false);
    benchmark::DoNotOptimize(sink);
  }
  state.SetLabel(DescribeCpuFeatures(CpuFeatures()));
}
BENCHMARK(BM_SpectrumProcess1102Frames)->Arg(wmRectangular)->Arg(wmHanning);

// Each run starts from the same points; the copy (at most 64 KiB) is timed too.
void BM_Transform(benchmark::State& state) {
  TDCFFT fft;
  fft.SetFFTSize(static_cast<TDCFFTSize>(state.range(0)));
  fft.SetVariant(static_cast<TFFTVariant>(state.range(1)));
  std::mt19937 random(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<TDCComplex> points(static_cast<size_t>(fft.FFTSizeInt()));
  for (TDCComplex& p : points) p = {d(random), d(random)};
  for (auto _ : state) {
    std::copy(points.begin(), points.end(), fft.Data());
    fft.Process();
    benchmark::DoNotOptimize(fft.Data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(FFTVariantName(fft.Variant()));
}
BENCHMARK(BM_Transform)
    ->ArgsProduct({{fts256, fts1024, fts8192}, {fvFPU, fvSSE}})
    ->Unit(benchmark::kMicrosecond);

void BM_BlendDisplay(benchmark::State& state) {
  const size_t bytes = 257 * 73 * 3;
  std::vector<uint8_t> frame(bytes), backdrop(bytes, 0x40), trail(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = static_cast<uint8_t>(i * 7);
  const bool packed = state.range(0) != 0;
  for (auto _ : state) {
    if (packed)
      BlendImages(frame.data(), backdrop.data(), trail.data(), bytes, 5);
    else
      BlendImagesPlain(frame.data(), backdrop.data(), trail.data(), bytes, 5);
    benchmark::DoNotOptimize(trail.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(packed ? "BlendImages" : "plain");
}
BENCHMARK(BM_BlendDisplay)->Arg(1)->Arg(0);

}  // namespace
