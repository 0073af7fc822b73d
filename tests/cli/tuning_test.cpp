// tonvarix-cli tuning, and the fine tune of render and its batch: the
// recording's reference on one line, one error line for audio with no tuning
// to read, --cents checked and carried into the pitch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

TEST(CliTuning, PrintsTheReferenceOnOneLine) {
  TTempDir dir;
  const TKeyPiece piece = MakeKeyPiece(9, true, 1, 6.0, 44100, -9.0);
  WriteWav16(dir.File("song.wav"), piece.rate, 2, piece.samples);
  const auto r = RunCliLine("tuning " + Quote(dir.File("song.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // -9 cents is 437.7 Hz; the reading is within a few cents of it.
  double hz = 0;
  int cents = 0, end = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "A = %lf Hz, \u2212%d cents\n%n", &hz, &cents, &end), 2)
      << r.out;
  EXPECT_EQ(static_cast<size_t>(end), r.out.size()) << r.out;
  EXPECT_NEAR(hz, 437.7, 0.8);
  EXPECT_NEAR(cents, 9, 3);
  EXPECT_EQ(r.err, "");
}

TEST(CliTuning, AudioWithNoTuningToReadIsAFailure) {
  TTempDir dir;
  const TKeyPiece piece = MakeKeyPiece(9, true, 1, 6.0);
  const struct {
    const char* name;
    std::vector<int16_t> samples;
    const char* why;
  } cases[] = {
      {"silence.wav", std::vector<int16_t>(44100 * 2 * 4), "the audio is silent"},
      {"short.wav",
       {piece.samples.begin(), piece.samples.begin() + 44100 * 2},
       "under 2 s of the audio sounds"},
  };
  for (const auto& c : cases) {
    WriteWav16(dir.File(c.name), 44100, 2, c.samples);
    const auto r = RunCliLine("tuning " + Quote(dir.File(c.name)));
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File(c.name) + ": no tuning: " + c.why + "\n");
    EXPECT_EQ(r.out, "");
  }
  WriteWav16(dir.File("empty.wav"), 44100, 2, {});
  const auto r = RunCliLine("tuning " + Quote(dir.File("empty.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("empty.wav") + ": " + kNotAudioCause + "\n");
  EXPECT_EQ(RunCliLine("tuning").exitCode, 2);
  EXPECT_EQ(RunCliLine("tuning a.wav b.wav").exitCode, 2);
  EXPECT_EQ(RunCliLine("tuning --cents 3 a.wav").exitCode, 2);
}

// Half a semitone of cents is the pitch's half semitone, byte for byte, in a
// render and in each song of a batch; a value out of range or not whole is a
// usage error before anything is written.
TEST(CliTuning, CentsAddToThePitchOfARender) {
  TTempDir dir;
  WriteWav16(dir.File("in.wav"), 44100, 2, Tone16(44100, 2, 1.0, 330.0));
  const std::string in = Quote(dir.File("in.wav"));
  ASSERT_EQ(
      RunCliLine("render -q " + in + " " + Quote(dir.File("pitch.wav")) + " --pitch 1.5").exitCode,
      0);
  ASSERT_EQ(
      RunCliLine("render -q " + in + " " + Quote(dir.File("cents.wav")) + " --pitch 1 --cents=50")
          .exitCode,
      0);
  EXPECT_EQ(ReadFile(dir.File("cents.wav")), ReadFile(dir.File("pitch.wav")));
  ASSERT_EQ(RunCliLine("render --out-dir " + Quote(dir.File("out")) +
                       " --format wav --pitch 1 --cents 50 " + in)
                .exitCode,
            0);
  EXPECT_EQ(ReadFile(dir.File("out/in.wav")), ReadFile(dir.File("pitch.wav")));

  for (const char* bad : {"51", "-51", "2.5", "x"}) {
    const auto r =
        RunCliLine("render " + in + " " + Quote(dir.File("bad.wav")) + " --cents " + bad);
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("--cents"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.wav")));
}

}  // namespace
}  // namespace tvx::test
