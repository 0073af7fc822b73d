// The DSP library's speed: the tempo/pitch processor as the player drives it
// (2,048-frame blocks in, drained after each), reported as a real-time factor
// for 44.1 kHz stereo; and the sample-format converter's throughput on the
// reader's chunk sizes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dsplib/audiodsp.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kChannels = 2;
constexpr int32_t kBlockFrames = 2048;

// Ten seconds of a chord with a little noise, so the stretcher's similarity
// search has real material to work on.
std::vector<int16_t> Music(double seconds) {
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> out(frames * kChannels);
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double chord = 6000 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) +
                                 std::sin(2 * M_PI * 329.6 * t));
    for (int32_t c = 0; c < kChannels; ++c)
      out[n * kChannels + c] = static_cast<int16_t>(chord * (c ? 0.8 : 1.0) + noise(random));
  }
  return out;
}

void BM_TempoPitch(benchmark::State& state, float tempo, float pitch) {
  const std::vector<int16_t> input = Music(10.0);
  const size_t frames = input.size() / kChannels;
  std::vector<int16_t> out(kBlockFrames * kChannels);
  void* dsp = NewDSP();
  DSP_init(dsp, kRate, kChannels, 0, 0, 0, 0, 1);
  DSP_tempo(dsp, tempo);
  DSP_pitch(dsp, pitch);
  int64_t produced = 0;
  for (auto _ : state) {
    for (size_t at = 0; at + kBlockFrames <= frames; at += kBlockFrames) {
      DSP_putsamples(dsp, input.data() + at * kChannels, kBlockFrames);
      int32_t n;
      while ((n = DSP_getsamples(dsp, out.data(), kBlockFrames)) > 0) produced += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  DeleteDSP(dsp);
  const double inputSeconds = static_cast<double>(frames / kBlockFrames * kBlockFrames) / kRate;
  // Seconds of input audio per second of wall time: the real-time factor.
  state.counters["x_realtime"] = benchmark::Counter(
      inputSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frames_out"] =
      benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_TempoPitch, tempo_plus20_pitch_minus2, 20.0f, -2.0f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TempoPitch, tempo_plus20, 20.0f, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TempoPitch, unchanged, 0.0f, 0.0f)->Unit(benchmark::kMillisecond);

// One chunk as the converting reader asks for it (8,192 bytes cut to whole
// frames), stereo, random bytes (floats kept inside full scale).
void BM_Convert(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t sampleBytes = type == 1 ? 1 : type == 2 ? 2 : type == 4 ? 3 : 4;
  const int32_t frameBytes = sampleBytes * kChannels;
  const int32_t chunk = 8192 - 8192 % frameBytes;
  std::vector<uint8_t> in(chunk);
  std::mt19937 random(2);
  for (uint8_t& b : in) b = static_cast<uint8_t>(random());
  if (type == 16)
    for (int32_t i = 0; i < chunk; i += 4) {
      const float f = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
      std::memcpy(&in[i], &f, 4);
    }
  std::vector<int16_t> out(chunk);
  void* src = NewSRC(kRate, kRate, kChannels, kChannels, type, 2, 96, 8000, 1024);
  int32_t count = 0;
  for (auto _ : state) {
    SRC_process(src, in.data(), chunk, out.data(), &count);
    benchmark::DoNotOptimize(out.data());
  }
  DeleteSRC(src);
  state.SetBytesProcessed(state.iterations() * chunk);
  const double chunkSeconds = static_cast<double>(chunk / frameBytes) / kRate;
  state.counters["x_realtime"] = benchmark::Counter(
      chunkSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert)->ArgName("type")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
