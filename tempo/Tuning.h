// The recording's tuning as the window and `tonvarix-cli tuning` report it,
// read off the key estimator's pitch-class analysis, and the fine tune that
// brings it to a reference pitch. Pure rules, callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

class TPitchClassAnalyser;

// Concert pitch, Hz: the grid the analysis measures against.
inline constexpr double kConcertAHz = 440.0;
// The references a user may tune to, whole Hz (baroque 415 ... 466).
inline constexpr int32_t kMinReferenceHz = 415;
inline constexpr int32_t kMaxReferenceHz = 466;

struct TTuningReading {
  bool Found = false;  // false: NoTuning says why
  double Cents = 0.0;  // against A = 440 Hz, -50 ... 50
  std::string NoTuning;
};

// The tuning of what analyser has taken in, or why there is none, by the key's
// thresholds: "the audio is silent", "under 2 s of the audio sounds", "the
// audio has no clear tuning" (peaks whose offsets agree on none: noise).
TTuningReading JudgeTuning(const TPitchClassAnalyser& analyser);

// "A = 437.8 Hz, −9 cents" (a true minus sign; "+3 cents", "0 cents").
std::string TuningText(double cents);
// The A of a recording tuned cents off concert pitch, Hz.
double ReferenceHz(double cents);
// A reference pitch in cents against A = 440 Hz (415 Hz: about -101).
double ReferenceCents(double referenceHz);
// The fine tune (cents, -50 ... 50) that puts a recording measured at
// measuredCents on the semitone grid of referenceHz, with the pitch slider at
// pitchTenths: the grid is met to within half a semitone (a tie goes up), so
// the pitch slider's transposition stays as the user set it.
int32_t CorrectionCents(double measuredCents, double referenceHz, int32_t pitchTenths);

}  // namespace tvx
