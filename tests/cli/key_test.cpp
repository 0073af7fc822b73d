// tonvarix-cli key: the key on one line, exit 0; a file the player refuses,
// or audio with no key to judge, gives one error line and exit 1.
#include <gtest/gtest.h>

#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

// Checks the key command on generated music, on audio that gives no key and on bad usage. Each
// test writes WAV files to a temporary folder and runs the command line on them. A found key is
// the whole of stdout; a failure leaves stdout empty and puts one line with the file and the cause
// on stderr.
TEST(CliKey, PrintsTheTonicAndMode) {
  TTempDir dir;
  const TKeyPiece piece = MakeKeyPiece(6, false, 1, 10.0);
  WriteWav16(dir.File("song.wav"), piece.rate, 2, piece.samples);
  const auto r = RunCliLine("key " + Quote(dir.File("song.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "F# major\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliKey, AudioWithNoKeyToJudgeIsAFailure) {
  TTempDir dir;
  std::vector<int16_t> dither(44100 * 2 * 4);
  // Cycles through -1, 0 and 1, so the samples are not all zero yet must still count as silent.
  for (size_t i = 0; i < dither.size(); ++i) dither[i] = static_cast<int16_t>(i * 7 % 3) - 1;
  const TKeyPiece piece = MakeKeyPiece(6, false, 1, 10.0);
  const struct {
    const char* name;
    std::vector<int16_t> samples;
    const char* why;
  } cases[] = {
      {"silence.wav", std::vector<int16_t>(44100 * 2 * 4), "the audio is silent"},
      {"dither.wav", dither, "the audio is silent"},
      {"short.wav",
       {piece.samples.begin(), piece.samples.begin() + 44100 * 2},
       "the audio has no clear key"},
  };
  // The short case keeps 44100 * 2 values, one second of stereo at the rate written here.
  for (const auto& c : cases) {
    WriteWav16(dir.File(c.name), 44100, 2, c.samples);
    const auto r = RunCliLine("key " + Quote(dir.File(c.name)));
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File(c.name) + ": no key: " + c.why + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliKey, RefusalsAndUsage) {
  TTempDir dir;
  WriteWav16(dir.File("empty.wav"), 44100, 2, {});
  auto r = RunCliLine("key " + Quote(dir.File("empty.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("empty.wav") + ": " + kNotAudioCause + "\n");
  EXPECT_EQ(r.out, "");
  // Usage errors exit with 2, where the refused file above gave 1.
  EXPECT_EQ(RunCliLine("key").exitCode, 2);
  EXPECT_EQ(RunCliLine("key a.wav b.wav").exitCode, 2);
  EXPECT_EQ(RunCliLine("key --pitch 2 a.wav").exitCode, 2);
}

}  // namespace
}  // namespace tvx::test
