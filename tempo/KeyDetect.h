// The key worker: decodes the whole open file without the player's effects
// into a key estimator on a thread of its own and hands the key to the UI
// thread, as the BPM worker does. Made and started from the UI thread; while
// it runs the reader chain belongs to the worker. The pure rules for the key's
// name and the key heard after a pitch or speed change are here too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tempo/ReaderPass.h"
#include "tempo/Tuning.h"

namespace tvx {

struct TMusicKey {
  int tonic = 0;  // semitones above C, 0 ... 11
  bool minor = false;
  bool operator==(const TMusicKey&) const = default;
};

// "A minor", "F# major": tonics C, C#, D, Eb, E, F, F#, G, Ab, A, Bb, B.
std::string KeyName(const TMusicKey& key);

// Semitones the music is heard shifted by: the pitch (tenths of a semitone)
// and the speed (percent; it changes pitch with tempo), not the tempo.
double HeardShiftSemitones(int32_t pitchTenths, double speedPercent);
// The same with the fine tune, in cents.
double HeardShiftSemitones(int32_t pitchTenths, int32_t fineCents, double speedPercent);

// The key heard after shiftSemitones: the nearest key and the rest in cents
// (the shift less the whole semitones, -50 ... 50).
struct THeardKey {
  TMusicKey key;
  int32_t cents = 0;
};
THeardKey HeardKey(const TMusicKey& key, double shiftSemitones);

// What the window shows: the key alone when unshifted, else "A minor →
// B minor", with " −12 ct" or " +8 ct" when the shift is not a whole number of
// semitones; offsets below 2 cents are not shown.
std::string HeardKeyText(const TMusicKey& key, double shiftSemitones);

// A published set of 24 key profiles: the weight of each pitch class above
// the tonic, for major and for minor keys.
struct TKeyProfileSet {
  const char* name;
  std::array<double, 12> major, minor;
};
const std::vector<TKeyProfileSet>& KeyProfileSets();
// The set the estimator uses (see KeyDetect.cpp for why).
const TKeyProfileSet& ChosenKeyProfiles();

struct TKeyScore {
  TMusicKey key;
  double correlation = 0.0;  // Pearson's, -1 ... 1
};
// The key whose profile correlates best with a pitch-class profile (C = 0).
TKeyScore BestKey(const std::array<double, 12>& profile, const TKeyProfileSet& set);

// Below these there is no tonal content to judge: the loudest analysis frame's
// RMS level (dBFS, about 0.19 s); the seconds of sounding frames with spectral peaks; how
// alike the peaks' offsets from the semitone grid are (0 ... 1: noise spreads
// them evenly, notes share one tuning); the best key's correlation.
inline constexpr double kKeySilentDb = -60.0;
inline constexpr double kKeyMinSeconds = 2.0;
inline constexpr double kKeyMinAgreement = 0.1;
inline constexpr double kKeyMinCorrelation = 0.3;

struct TKeyResult {
  bool Ok = false;  // false: a reader failure (Error) or a cancel
  bool Canceled = false;
  bool Found = false;  // false: NoKey says why
  TMusicKey Key;
  double Correlation = 0.0;
  double TuningCents = 0.0;  // the recording's tuning against A = 440 Hz
  // The tuning as reported on its own: found also where no key is.
  TTuningReading Tuning;
  std::string Text;  // KeyName(Key), or kNoKeyText
  // When none was found: "the audio is silent" or "the audio has no clear key".
  std::string NoKey;
  std::string Error;
};
inline constexpr const char* kNoKeyText = "no key";

class TPitchClassAnalyser;
// The key of what analyser has taken in, by set's profiles, or why there is
// none (result.NoKey); fills Found, Key, Correlation, TuningCents.
void JudgeKey(const TPitchClassAnalyser& analyser, const TKeyProfileSet& set, TKeyResult& result);

class TKey final : public TReaderPassWorker<TKeyResult> {
 public:
  explicit TKey(TConvertReader& reader);
  ~TKey() override;  // cancels and waits for the worker

 private:
  void Measure() override;
};

}  // namespace tvx
