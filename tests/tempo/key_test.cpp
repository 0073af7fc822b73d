#include <gtest/gtest.h>

#include <string>

#include "input/cbAudioFileRead.h"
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
  EXPECT_EQ(result.Text, "---");
  std::vector<uint8_t> block(4096);
  EXPECT_EQ(reader.ReadConverted(block.data(), 4096), 4096u) << "read again from the start";
}

}  // namespace
}  // namespace tvx
