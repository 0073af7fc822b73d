#include "tempo/KeyDetect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "input/ReaderChain.h"
#include "tempo/PitchClass.h"
#include "tempo/ReaderPass.h"

namespace tvx {

namespace {

constexpr const char* kTonics[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                     "F#", "G",  "Ab", "A",  "Bb", "B"};
// An offset below this many cents is not shown: far below what is heard, and
// the whole-percent speeds never hit a semitone exactly.
constexpr int32_t kHiddenCents = 2;

}  // namespace

// Four published sets, scored on rendered pieces (six compositions, three in
// each mode, with bass, piano, pad, a melody with vibrato, drums and reverb,
// in all 12 transpositions and some tuned off A = 440: bench/music_set.py and
// bench/key_profiles.cpp): exact on 81 of 84 for the tonal/modal set built from
// the median profiles of a large dance-music corpus with the four weakest
// classes of each mode set to 0 (Faraldo's "bgate"), 81 for Krumhansl and
// Kessler's listening tests, 79 for the dance-music corpus profiles ("edma"),
// 47 for Temperley's corpus of classical scores (which names minor pieces by
// their relative major). The zeros make the difference between the first
// two: with harmonics and the partials the weighting folds back, energy lies
// on every class, and a set that gives the chromatic neighbours of the scale
// no weight is not swayed by them; its errors were never a fifth or more away
// from the key, where Krumhansl-Kessler's were.
const std::vector<TKeyProfileSet>& KeyProfileSets() {
  static const std::vector<TKeyProfileSet> sets = {
      {"bgate",
       {1.00, 0.00, 0.42, 0.00, 0.53, 0.37, 0.00, 0.77, 0.00, 0.38, 0.21, 0.30},
       {1.00, 0.00, 0.36, 0.39, 0.00, 0.38, 0.00, 0.74, 0.27, 0.00, 0.42, 0.23}},
      {"edma",
       {1.00, 0.29, 0.50, 0.40, 0.60, 0.56, 0.32, 0.80, 0.31, 0.45, 0.42, 0.39},
       {1.00, 0.31, 0.44, 0.58, 0.33, 0.49, 0.29, 0.78, 0.43, 0.29, 0.53, 0.32}},
      {"krumhansl",
       {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88},
       {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17}},
      {"temperley",
       {5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0},
       {5.0, 2.0, 3.5, 4.5, 2.0, 4.0, 2.0, 4.5, 3.5, 2.0, 1.5, 4.0}},
  };
  return sets;
}

const TKeyProfileSet& ChosenKeyProfiles() { return KeyProfileSets().front(); }

TKeyScore BestKey(const std::array<double, 12>& profile, const TKeyProfileSet& set) {
  auto correlation = [&](const std::array<double, 12>& weights, int tonic) {
    double mp = 0.0, mw = 0.0;
    for (int i = 0; i < 12; ++i) {
      mp += profile[static_cast<size_t>(i)];
      mw += weights[static_cast<size_t>(i)];
    }
    mp /= 12.0;
    mw /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i) {
      const double x = profile[static_cast<size_t>((tonic + i) % 12)] - mp;
      const double y = weights[static_cast<size_t>(i)] - mw;
      sxy += x * y;
      sxx += x * x;
      syy += y * y;
    }
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
  };
  TKeyScore best{{0, false}, -2.0};
  for (int minor = 0; minor < 2; ++minor)
    for (int tonic = 0; tonic < 12; ++tonic) {
      const double r = correlation(minor ? set.minor : set.major, tonic);
      if (r > best.correlation) best = {{tonic, minor != 0}, r};
    }
  return best;
}

std::string KeyName(const TMusicKey& key) {
  return std::string(kTonics[((key.tonic % 12) + 12) % 12]) + (key.minor ? " minor" : " major");
}

double HeardShiftSemitones(int32_t pitchTenths, double speedPercent) {
  return 12.0 * std::log2(1.0 + speedPercent / 100.0) + pitchTenths / 10.0;
}

THeardKey HeardKey(const TMusicKey& key, double shiftSemitones) {
  const long whole = std::lround(shiftSemitones);
  THeardKey heard;
  heard.key.tonic = static_cast<int>(((key.tonic + whole) % 12 + 12) % 12);
  heard.key.minor = key.minor;
  heard.cents = static_cast<int32_t>(std::lround((shiftSemitones - whole) * 100.0));
  return heard;
}

std::string HeardKeyText(const TMusicKey& key, double shiftSemitones) {
  if (std::fabs(shiftSemitones) * 100.0 < kHiddenCents) return KeyName(key);
  const THeardKey heard = HeardKey(key, shiftSemitones);
  std::string text = KeyName(key) + " \u2192 " + KeyName(heard.key);
  if (std::abs(heard.cents) < kHiddenCents) return text;
  if (heard.cents > 0) text += " +" + std::to_string(heard.cents) + " ct";
  if (heard.cents < 0) text += " \u2212" + std::to_string(-heard.cents) + " ct";
  return text;
}

TKey::TKey(TConvertReader& reader) : FReader(reader) {}

TKey::~TKey() {
  FWorker.Cancel();
  FWorker.Wait();
}

void TKey::Start() {
  FWorker.Start([this] { Run(); });
}

void TKey::Wait() { FWorker.Wait(); }

void JudgeKey(const TPitchClassAnalyser& analyser, const TKeyProfileSet& set, TKeyResult& result) {
  result.TuningCents = analyser.TuningCents();
  if (analyser.LoudestDb() < kKeySilentDb) {
    result.NoKey = "the audio is silent";
    return;
  }
  const TKeyScore best = BestKey(analyser.Profile(), set);
  result.Correlation = best.correlation;
  if (analyser.SoundingSeconds() < kKeyMinSeconds ||
      analyser.TuningAgreement() < kKeyMinAgreement || best.correlation < kKeyMinCorrelation) {
    result.NoKey = "the audio has no clear key";
    return;
  }
  result.Found = true;
  result.Key = best.key;
}

// The whole file's harmonic pitch-class profile against the 24 key profiles.
void TKey::Measure() {
  const TPassFormat format = PassFormat(FReader);
  TPitchClassAnalyser analyser(format.rate);
  FResult.Canceled =
      !ReadWholeStream(FReader, FWorker, kBlockBytes, [&](const int16_t* samples, int32_t frames) {
        analyser.WriteInterleaved(samples, frames, format.channels);
      });
  if (!FResult.Canceled) JudgeKey(analyser, ChosenKeyProfiles(), FResult);
}

void TKey::Run() {
  RunAndRewind(FReader, FResult, "The key detection failed.", [this] {
    Measure();
    if (FResult.Canceled) return;
    FResult.Text = FResult.Found ? KeyName(FResult.Key) : kNoKeyText;
    FResult.Ok = true;
  });
  // Last: from here on the worker may be destroyed by its owner.
  FWorker.Finish(OnFinish, FResult);
}

}  // namespace tvx
