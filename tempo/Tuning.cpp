/*
 * Turns the pitch-class analysis into a tuning verdict and converts between hertz and cents, where
 * 0 cents is 440 Hz and 1200 double the frequency. ReferenceHz and ReferenceCents are each other's
 * inverse.
 */
#include "tempo/Tuning.h"

#include <cmath>
#include <cstdio>

#include "tempo/KeyDetect.h"
#include "tempo/PitchClass.h"

namespace tvx {

namespace {
constexpr double kCentsPerOctave = 1200.0;
constexpr double kCentsPerSemitone = 100.0;
constexpr int32_t kCentsPerPitchTenth = 10;
}  // namespace

TTuningReading JudgeTuning(const TPitchClassAnalyser& analyser) {
  TTuningReading reading;
  // The first test that fails gives the reason, so silence is named ahead of too little sound.
  if (analyser.LoudestDb() < kKeySilentDb) {
    reading.NoTuning = "the audio is silent";
  } else if (analyser.SoundingSeconds() < kKeyMinSeconds) {
    reading.NoTuning = "under 2 s of the audio sounds";
  } else if (analyser.TuningAgreement() < kKeyMinAgreement) {
    reading.NoTuning = "the audio has no clear tuning";
  } else {
    reading.Found = true;
    reading.Cents = analyser.TuningCents();
  }
  return reading;
}

double ReferenceHz(double cents) { return kConcertAHz * std::exp2(cents / kCentsPerOctave); }

double ReferenceCents(double referenceHz) {
  return kCentsPerOctave * std::log2(referenceHz / kConcertAHz);
}

std::string TuningText(double cents) {
  // The sign follows the rounded value: -0.4 reads "0 cents", without a minus.
  const long whole = std::lround(cents);
  char text[64];
  std::snprintf(text, sizeof text, "A = %.1f Hz, %s%ld cents", ReferenceHz(cents),
                whole > 0   ? "+"
                : whole < 0 ? "\u2212"
                            : "",
                whole < 0 ? -whole : whole);
  return text;
}

int32_t CorrectionCents(double measuredCents, double referenceHz, int32_t pitchTenths) {
  // For 415 Hz, a recording measured at 0 needs about -101.3 cents; dropping the nearest semitone,
  // -100, leaves -1.3, returned as -1.
  const double needed =
      ReferenceCents(referenceHz) - measuredCents - pitchTenths * kCentsPerPitchTenth;
  // To the nearest point of the reference's grid.
  const double rest = needed - kCentsPerSemitone * std::round(needed / kCentsPerSemitone);
  return static_cast<int32_t>(std::lround(rest));
}

}  // namespace tvx
