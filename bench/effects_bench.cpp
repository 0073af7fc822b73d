// The enhancers on the player's block: 8,192 bytes of 16-bit stereo at
// 44100 Hz, treble then bass as the per-block step runs them. Goal: both
// together under 20 us per block. The vocal reducer on a generated karaoke
// mix: goal under 10 % of one core at 44.1 kHz stereo (the "core %" counter),
// with the voice's and the kept parts' levels after it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/Enhancer.h"
#include "effects/VocalReducer.h"
#include "support/KaraokeMix.h"

namespace {

constexpr int kFrames = 2048;  // 8,192 bytes of 16-bit stereo

// One block in which each channel pairs a low tone with a high one, so the bass and the treble
// enhancer both have content in their range. The peaks add up to at most 12000 on the left and
// 10000 on the right, so the casts to int16_t can't overflow.
std::vector<int16_t> Music() {
  std::vector<int16_t> block(kFrames * 2);
  for (int n = 0; n < kFrames; ++n) {
    const double t = n / 44100.0;
    block[2 * n] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 110 * t) +
                                        3000 * std::sin(2 * M_PI * 7000 * t));
    block[2 * n + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * t) +
                                            2000 * std::sin(2 * M_PI * 11000 * t));
  }
  return block;
}

template <class TEnhancer>
void Configure(TEnhancer& e, uint16_t volume) {
  e.Enabled = true;
  e.ProcessMessages = true;
  // Equals kFrames * 4, the byte length of a 16-bit stereo block; BM_OneEnhancer keeps this value
  // although its blocks run from 4,096 to 16,384 bytes.
  e.SampleSize = 8192;
  e.SetVolume(0, volume);
}

void BM_BassAndTreble16BitStereoBlock(benchmark::State& state) {
  tvx::TDCTrebleEnhancer treble;
  tvx::TDCTrueBass bass;
  Configure(treble, 600);
  Configure(bass, 2500);
  const std::vector<int16_t> source = Music();
  std::vector<int16_t> block = source;
  for (auto _ : state) {
    treble.Process(block.data(), kFrames * 4, 44100, 16, 2, false);
    bass.Process(block.data(), kFrames * 4, 44100, 16, 2, false);
    // Together with ClobberMemory this makes the compiler treat the samples as read, so it can't
    // drop the writes to the block.
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}
BENCHMARK(BM_BassAndTreble16BitStereoBlock);

void BM_OneEnhancer(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const bool isFloat = state.range(1) != 0;
  tvx::TDCTrueBass bass;
  Configure(bass, 2500);
  // The frame count stays the same for each format, so the byte count follows the width: 24 bits
  // give 2048 * 2 * 3 = 12,288 bytes. As 32-bit floats the fill is a tiny but normal number, not a
  // denormal.
  std::vector<uint8_t> block(kFrames * 2 * (bits / 8), 0x11);
  for (auto _ : state) {
    bass.Process(block.data(), static_cast<int32_t>(block.size()), 44100,
                 static_cast<uint8_t>(bits), 2, isFloat);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(isFloat ? "float" : std::to_string(bits) + "-bit");
}
BENCHMARK(BM_OneEnhancer)->Args({8, 0})->Args({16, 0})->Args({24, 0})->Args({32, 0})->Args({32, 1});

}  // namespace

void BM_VocalReducerKaraokeMix(benchmark::State& state) {
  const tvx::test::TKaraokeMix mix = tvx::test::MakeKaraokeMix();
  constexpr int32_t kBlockBytes = kFrames * 4;
  tvx::TDCVocalReducer reducer(kBlockBytes * 2);
  reducer.SetSampleRate(static_cast<int32_t>(mix.rate));
  std::vector<int16_t> out;
  // Counted in samples, so it holds 16,384 bytes: twice an input block, matching the size given to
  // the reducer.
  std::vector<int16_t> block(kBlockBytes);
  const size_t total = mix.samples.size();
  for (auto _ : state) {
    reducer.Reset();
    out.clear();
    for (size_t at = 0; at < total; at += kFrames * 2) {
      const size_t n = std::min<size_t>(kFrames * 2, total - at);
      std::copy_n(mix.samples.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
      // Length is in bytes and goes both ways: the input size before the call, the output size
      // after it, hence length / 2 samples are kept.
      int32_t length = static_cast<int32_t>(n * 2);
      reducer.Process(reinterpret_cast<uint8_t*>(block.data()), length, false);
      out.insert(out.end(), block.begin(), block.begin() + length / 2);
    }
    // Drains what the reducer still holds. The starting 1 only lets the loop begin; it ends once a
    // call with no input returns nothing.
    for (int32_t length = 1; length > 0;) {
      length = 0;
      reducer.Process(reinterpret_cast<uint8_t*>(block.data()), length, true);
      out.insert(out.end(), block.begin(), block.begin() + length / 2);
    }
    benchmark::DoNotOptimize(out.data());
  }
  const double audioSec = mix.seconds * static_cast<double>(state.iterations());
  // The inverted rate is time / (audioSec / 100), a percentage: 60 s of audio processed in 3 s
  // gives 3 / 0.6 = 5.
  state.counters["core %"] = benchmark::Counter(
      audioSec / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  using tvx::test::TMixPart;
  // The levels come from the last pass, as out is cleared at the start of each one.
  state.counters["voice dB"] = tvx::test::PartLevelDb(mix, out, TMixPart::Voice);
  state.counters["left dB"] = tvx::test::PartLevelDb(mix, out, TMixPart::Left);
  state.counters["right dB"] = tvx::test::PartLevelDb(mix, out, TMixPart::Right);
  state.counters["bass dB"] = tvx::test::PartLevelDb(mix, out, TMixPart::Bass);
}
BENCHMARK(BM_VocalReducerKaraokeMix)->Unit(benchmark::kMillisecond);
