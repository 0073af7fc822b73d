// tonvarix-cli key: the key on one line, exit 0; a file the player refuses
// gives one error line and exit 1.
#include <gtest/gtest.h>

#include "input/FailureCauses.h"
#include "support/Fixtures.h"
#include "support/KeyPieces.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

TEST(CliKey, PrintsTheTonicAndMode) {
  TTempDir dir;
  const TKeyPiece piece = MakeKeyPiece(6, false, 1, 10.0);
  WriteWav16(dir.File("song.wav"), piece.rate, 2, piece.samples);
  const auto r = RunCliLine("key " + Quote(dir.File("song.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "F# major\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliKey, RefusalsAndUsage) {
  TTempDir dir;
  WriteWav16(dir.File("empty.wav"), 44100, 2, {});
  auto r = RunCliLine("key " + Quote(dir.File("empty.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("empty.wav") + ": " + kNotAudioCause + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(RunCliLine("key").exitCode, 2);
  EXPECT_EQ(RunCliLine("key a.wav b.wav").exitCode, 2);
  EXPECT_EQ(RunCliLine("key --pitch 2 a.wav").exitCode, 2);
}

}  // namespace
}  // namespace tvx::test
