// The key worker on generated pieces in all 24 keys (bass, triads and a
// melody on the scale, the instruments turned round from piece to piece):
// goal at least 23 named exactly. Counters: exact, and the errors by kind
// (relative, parallel, a fifth away, other). And the time to analyse a
// five-minute song: goal under 1 s (and "% of length" under 0.33 %). The
// BPM worker on a five-minute drum loop: goal under 2 % of its length. The
// rendered set and the peer are bench/tempo_key_vs_peer.sh's.
#include <benchmark/benchmark.h>

#include <string>

#include "input/ReaderChain.h"
#include "support/DrumLoops.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/WorkerRun.h"
#include "tempo/KeyDetect.h"
#include "tempo/detector.h"

namespace {

using namespace tvx;

TKeyResult DetectKey(const std::string& wav) {
  TBufferedReader reader(wav);
  return test::RunWorker<TKey, TKeyResult>(reader);
}

void BM_KeyOf24GeneratedPieces(benchmark::State& state) {
  test::TTempDir dir;
  int exact = 0, relative = 0, parallel = 0, fifth = 0, other = 0;
  for (auto _ : state) {
    exact = relative = parallel = fifth = other = 0;
    for (int k = 0; k < 24; ++k) {
      const int tonic = k % 12;
      const bool minor = k >= 12;
      const test::TKeyPiece piece = test::MakeKeyPiece(tonic, minor, k % 4);
      const std::string wav = dir.File("piece.wav");
      test::WriteWav16(wav, piece.rate, 2, piece.samples);
      const TKeyResult r = DetectKey(wav);
      const TMusicKey truth{tonic, minor};
      const int up = ((r.Key.tonic - tonic) % 12 + 12) % 12;
      if (r.Found && r.Key == truth)
        ++exact;
      else if (r.Found && r.Key.minor != minor && up == (minor ? 3 : 9))
        ++relative;
      else if (r.Found && r.Key.minor != minor && up == 0)
        ++parallel;
      else if (r.Found && r.Key.minor == minor && (up == 7 || up == 5))
        ++fifth;
      else
        ++other;
      if (state.range(0)) std::printf("%-9s -> %s\n", KeyName(truth).c_str(), r.Text.c_str());
    }
  }
  state.counters["exact"] = exact;
  state.counters["relative"] = relative;
  state.counters["parallel"] = parallel;
  state.counters["fifth"] = fifth;
  state.counters["other"] = other;
}
BENCHMARK(BM_KeyOf24GeneratedPieces)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

void BM_KeyOfAFiveMinuteSong(benchmark::State& state) {
  test::TTempDir dir;
  const std::string wav = dir.File("song.wav");
  const test::TKeyPiece piece = test::MakeKeyPiece(9, true, 1, 300.0);
  test::WriteWav16(wav, piece.rate, 2, piece.samples);
  for (auto _ : state) benchmark::DoNotOptimize(DetectKey(wav));
  state.counters["% of length"] =
      benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyOfAFiveMinuteSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BPMOfAFiveMinuteSong(benchmark::State& state) {
  test::TTempDir dir;
  const std::string wav = dir.File("song.wav");
  test::WriteWav16(wav, 44100, 2, test::DrumLoop(test::DrumPatterns()[1], 128, 44100, 2, 300.0));
  for (auto _ : state) {
    TBufferedReader reader(wav);
    benchmark::DoNotOptimize(test::RunWorker<TBPM, TBPMResult>(reader));
  }
  state.counters["% of length"] =
      benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BPMOfAFiveMinuteSong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
