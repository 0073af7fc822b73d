// The tuning readout: generated pieces tuned off A = 440 read back within
// 3 cents, audio with no tuning to read says why, and the texts and the
// correction to a reference.
#include "tempo/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/KeyPieces.h"
#include "tempo/KeyDetect.h"
#include "tempo/PitchClass.h"

namespace tvx {
namespace {

TTuningReading ReadTuning(const std::vector<int16_t>& stereo, int32_t rate) {
  TPitchClassAnalyser analyser(rate);
  analyser.WriteInterleaved(stereo.data(), static_cast<int32_t>(stereo.size() / 2), 2);
  return JudgeTuning(analyser);
}

// Pieces with several parts (bass, chords, melody, each its own timbre), in
// different keys and rates, detuned across the whole half semitone either way.
TEST(Tuning, DetunedPiecesReadTheirOffset) {
  const struct {
    double cents;
    int tonic;
    bool minor;
    int variant;
    uint32_t rate;
  } cases[] = {{-45, 0, false, 0, 44100}, {-30, 9, true, 1, 44100}, {-12, 4, false, 2, 22050},
               {0, 7, true, 3, 48000},    {7, 2, false, 1, 44100},  {25, 11, true, 2, 44100},
               {45, 5, false, 3, 22050}};
  for (const auto& c : cases) {
    const test::TKeyPiece piece =
        test::MakeKeyPiece(c.tonic, c.minor, c.variant, 6.0, c.rate, c.cents);
    const TTuningReading reading = ReadTuning(piece.samples, static_cast<int32_t>(c.rate));
    ASSERT_TRUE(reading.Found) << c.cents << ": " << reading.NoTuning;
    EXPECT_NEAR(reading.Cents, c.cents, 3.0) << "tonic " << c.tonic << " at " << c.rate;
  }
}

TEST(Tuning, NothingToReadSaysWhy) {
  const test::TKeyPiece piece = test::MakeKeyPiece(2, false, 0, 6.0);
  std::vector<int16_t> noise(44100 * 2 * 4);
  uint32_t x = 1;
  for (int16_t& v : noise) v = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 18);
  const struct {
    const char* name;
    std::vector<int16_t> samples;
    const char* why;
  } cases[] = {
      {"silence", std::vector<int16_t>(44100 * 2 * 4), "the audio is silent"},
      {"a second",
       {piece.samples.begin(), piece.samples.begin() + 44100 * 2},
       "under 2 s of the audio sounds"},
      {"noise", noise, "the audio has no clear tuning"},
  };
  for (const auto& c : cases) {
    const TTuningReading reading = ReadTuning(c.samples, 44100);
    EXPECT_FALSE(reading.Found) << c.name;
    EXPECT_EQ(reading.NoTuning, c.why) << c.name;
  }
}

TEST(Tuning, TheLineNamesTheReferenceAndTheCents) {
  const struct {
    double cents;
    const char* text;
  } cases[] = {{0.0, "A = 440.0 Hz, 0 cents"},
               {-9.0, "A = 437.7 Hz, \u22129 cents"},
               {-0.4, "A = 439.9 Hz, 0 cents"},
               {13.6, "A = 443.5 Hz, +14 cents"},
               {-50.0, "A = 427.5 Hz, \u221250 cents"}};
  for (const auto& c : cases) EXPECT_EQ(TuningText(c.cents), c.text) << c.cents;
}

// The fine tune that meets the reference's grid, within half a semitone, with
// the pitch slider's transposition kept.
TEST(Tuning, TheCorrectionMeetsTheReferencesGrid) {
  const struct {
    double measured;
    double referenceHz;
    int32_t pitchTenths;
    int32_t cents;
  } cases[] = {{-9.0, 440, 0, 9},     {12.0, 440, 0, -12}, {-9.0, 415, 0, 8}, {12.0, 432, 0, -44},
               {40.0, 442, 0, -32},   {-45.0, 466, 0, 44}, {0.0, 440, 5, 50}, {-9.0, 440, -20, 9},
               {-9.0, 440, -15, -41}, {49.6, 440, 0, -50}};
  for (const auto& c : cases) {
    EXPECT_EQ(CorrectionCents(c.measured, c.referenceHz, c.pitchTenths), c.cents)
        << c.measured << " to " << c.referenceHz << " with " << c.pitchTenths << " tenths";
  }
  EXPECT_NEAR(ReferenceCents(415), -101.27, 0.01);
  EXPECT_NEAR(ReferenceHz(ReferenceCents(432)), 432, 1e-9);
}

// The key heard takes the fine tune with the pitch and the speed.
TEST(Tuning, TheKeyHeardIncludesTheFineTune) {
  const struct {
    int32_t tenths, cents;
    double speed;
    const char* text;
  } cases[] = {{0, 0, 0, "A minor"},
               {0, 30, 0, "A minor \u2192 A minor +30 ct"},
               {-20, 13, 0, "A minor \u2192 G minor +13 ct"},
               {5, 50, 0, "A minor \u2192 Bb minor"},
               {0, -1, 0, "A minor"}};
  for (const auto& c : cases)
    EXPECT_EQ(HeardKeyText({9, true}, HeardShiftSemitones(c.tenths, c.cents, c.speed)), c.text)
        << c.tenths << " tenths " << c.cents << " cents";
}

}  // namespace
}  // namespace tvx
