#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "input/ReaderChain.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/WorkerRun.h"
#include "tempo/KeyDetect.h"

namespace tvx {
namespace {

using test::TTempDir;

TEST(KeyRules, NamesAndTheKeyHeardAfterPitchAndSpeed) {
  EXPECT_EQ(KeyName({9, true}), "A minor");
  EXPECT_EQ(KeyName({6, false}), "F# major");
  const char* names[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  for (int t = 0; t < 12; ++t) EXPECT_EQ(KeyName({t, false}), std::string(names[t]) + " major");

  const struct {
    int32_t pitchTenths;
    double speedPercent;
    const char* text;  // heard from A minor
  } cases[] = {
      {0, 0, "A minor"},
      {0, 0.1, "A minor"},  // 1.7 ct
      {20, 0, "A minor \u2192 B minor"},
      {0, 12.2, "A minor \u2192 B minor"},  // 12 log2 1.122 = 1.998
      {0, 12, "A minor \u2192 B minor \u22124 ct"},
      {-30, 0, "A minor \u2192 F# minor"},
      {120, 0, "A minor \u2192 A minor"},               // an octave up
      {25, 0, "A minor \u2192 C minor \u221250 ct"},    // halves round away from 0
      {0, -50, "A minor \u2192 A minor"},               // half speed: an octave down
      {15, -10, "A minor \u2192 A minor \u221232 ct"},  // 1.5 - 1.824
      {-20, 100, "A minor \u2192 G minor"},             // double speed and two down: ten up
  };
  for (const auto& c : cases)
    EXPECT_EQ(HeardKeyText({9, true}, HeardShiftSemitones(c.pitchTenths, c.speedPercent)), c.text)
        << c.pitchTenths << " tenths, speed " << c.speedPercent;
  EXPECT_EQ(HeardKey({11, false}, 1.0).key, (TMusicKey{0, false}));
  EXPECT_EQ(HeardKey({0, true}, -1.0).key, (TMusicKey{11, true}));
}

TKeyResult Detect(const std::string& file) {
  TBufferedReader reader(file);
  return test::RunWorker<TKey, TKeyResult>(reader);
}

// A few of the benchmark's 24 pieces: both modes, sharps and flats, each
// instrument set, stereo and mono, rates from 8 to 48 kHz (the estimator takes
// those below 22.05 kHz upsampled).
TEST(KeyDetection, NamesGeneratedPiecesInTheirKey) {
  TTempDir dir;
  const struct {
    int tonic;
    bool minor;
    int variant;
    uint32_t rate;
    uint16_t channels;
  } cases[] = {{9, true, 0, 44100, 2},
               {6, false, 1, 44100, 2},
               {3, false, 2, 48000, 1},
               {1, true, 3, 22050, 2},
               {4, false, 0, 8000, 1}};
  for (const auto& c : cases) {
    const test::TKeyPiece piece = test::MakeKeyPiece(c.tonic, c.minor, c.variant, 12.0, c.rate);
    std::vector<int16_t> samples = piece.samples;
    if (c.channels == 1) {
      for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[i] = static_cast<int16_t>((piece.samples[2 * i] + piece.samples[2 * i + 1]) / 2);
      samples.resize(samples.size() / 2);
    }
    const std::string wav = dir.File("piece.wav");
    test::WriteWav16(wav, c.rate, c.channels, samples);
    const TKeyResult r = Detect(wav);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.Text, KeyName({c.tonic, c.minor})) << c.rate << " Hz, " << c.channels << " ch";
  }
}

TEST(KeyDetection, SilenceHasNoKeyAndTheReaderIsRewound) {
  TTempDir dir;
  const std::string wav = dir.File("silence.wav");
  test::WriteWav16(wav, 44100, 2, std::vector<int16_t>(44100 * 2 * 3));
  TBufferedReader reader(wav);
  const TKeyResult result = test::RunWorker<TKey, TKeyResult>(reader);
  EXPECT_TRUE(result.Ok) << result.Error;
  EXPECT_FALSE(result.Found);
  EXPECT_EQ(result.Text, "no key");
  EXPECT_EQ(result.NoKey, "the audio is silent");
  std::vector<uint8_t> block(4096);
  EXPECT_EQ(reader.ReadConverted(block.data(), 4096), 4096u) << "read again from the start";
}

// Where there is nothing tonal to judge no key is named, however loud.
TEST(KeyDetection, NoKeyWithoutTonalContent) {
  TTempDir dir;
  uint32_t lcg = 12345;
  auto noise = [&lcg](int amplitude) {  // uniform in -amplitude ... amplitude
    lcg = lcg * 1664525u + 1013904223u;
    return static_cast<int16_t>(static_cast<int>((lcg >> 8) % (2 * amplitude + 1)) - amplitude);
  };
  const size_t frames = 44100 * 6;
  std::vector<int16_t> dither(frames * 2), white(frames * 2);
  for (int16_t& v : dither) v = noise(1);
  for (int16_t& v : white) v = noise(8000);
  const test::TKeyPiece piece = test::MakeKeyPiece(0, false, 0, 12.0);
  std::vector<int16_t> shortPiece(piece.samples.begin(), piece.samples.begin() + 44100 * 2 * 3 / 2);
  std::vector<int16_t> quietPiece = piece.samples;
  for (int16_t& v : quietPiece) v = static_cast<int16_t>(v / 1000);  // -60 dB: below -65 dBFS RMS
  const struct {
    const char* name;
    const std::vector<int16_t>& samples;
    const char* why;
  } cases[] = {
      {"dither of one bit", dither, "the audio is silent"},
      {"a piece 60 dB down", quietPiece, "the audio is silent"},
      {"white noise", white, "the audio has no clear key"},
      {"a piece of 1.5 s", shortPiece, "the audio has no clear key"},
  };
  for (const auto& c : cases) {
    const std::string wav = dir.File("case.wav");
    test::WriteWav16(wav, 44100, 2, c.samples);
    const TKeyResult r = Detect(wav);
    ASSERT_TRUE(r.Ok) << c.name << ": " << r.Error;
    EXPECT_FALSE(r.Found) << c.name << ": " << KeyName(r.Key);
    EXPECT_EQ(r.Text, "no key") << c.name;
    EXPECT_EQ(r.NoKey, c.why) << c.name;
  }
}

// A recording off concert pitch keeps its key, and the tuning is read to a few
// cents (the pitch-class profile is turned by it, not split between classes).
TEST(KeyDetection, TuningOffConcertPitch) {
  TTempDir dir;
  const struct {
    int tonic;
    bool minor;
    double cents;
  } cases[] = {{2, false, 40}, {7, true, -30}, {11, false, -45}, {5, true, 48}, {9, false, 0}};
  for (const auto& c : cases) {
    const test::TKeyPiece piece = test::MakeKeyPiece(c.tonic, c.minor, 2, 10.0, 44100, c.cents);
    const std::string wav = dir.File("tuned.wav");
    test::WriteWav16(wav, 44100, 2, piece.samples);
    const TKeyResult r = Detect(wav);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Text, KeyName({c.tonic, c.minor})) << c.cents << " ct";
    EXPECT_NEAR(r.TuningCents, c.cents, 4.0);
  }
}

// Each profile set, given one of its own profiles turned to a key, names that
// key: the rotation runs the way the pitch classes do.
TEST(KeyProfiles, EachSetFindsItsOwnProfileInEveryKey) {
  for (const TKeyProfileSet& set : KeyProfileSets())
    for (int minor = 0; minor < 2; ++minor)
      for (int tonic = 0; tonic < 12; ++tonic) {
        std::array<double, 12> profile{};
        for (int i = 0; i < 12; ++i)
          profile[static_cast<size_t>((tonic + i) % 12)] =
              (minor ? set.minor : set.major)[static_cast<size_t>(i)];
        const TKeyScore best = BestKey(profile, set);
        EXPECT_EQ(best.key, (TMusicKey{tonic, minor != 0})) << set.name;
        EXPECT_NEAR(best.correlation, 1.0, 1e-9);
      }
}

}  // namespace
}  // namespace tvx
