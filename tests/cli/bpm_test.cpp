// tonvarix-cli bpm: the folded value as the label shows it, exit 0; a file the
// player refuses gives one error line and exit 1.
#include <gtest/gtest.h>

#include "input/FailureCauses.h"
#include "support/DrumLoops.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

TEST(CliBpm, PrintsTheFoldedValue) {
  TTempDir dir;
  WriteWav16(dir.File("dnb.wav"), 44100, 2, DrumLoop(DrumPatterns()[3], 174, 44100, 2, 20.0));
  const auto r = RunCliLine("bpm " + Quote(dir.File("dnb.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "174\n");
  EXPECT_EQ(r.err, "");
}

// The detector takes no more than 192 kHz; the reader chain resamples above it.
TEST(CliBpm, MeasuresSourcesAboveTheDetectorsRates) {
  TTempDir dir;
  WriteWav16(dir.File("clicks.wav"), 384000, 1, DrumLoop(DrumPatterns()[2], 120, 384000, 1, 12.0));
  const auto r = RunCliLine("bpm " + Quote(dir.File("clicks.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "120\n");
}

TEST(CliBpm, RefusalsAndUsage) {
  TTempDir dir;
  WriteWav16(dir.File("empty.wav"), 44100, 2, {});
  auto r = RunCliLine("bpm " + Quote(dir.File("empty.wav")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tonvarix-cli: " + dir.File("empty.wav") + ": " + kNotAudioCause + "\n");
  EXPECT_EQ(r.out, "");
  r = RunCliLine("bpm");
  EXPECT_EQ(r.exitCode, 2);
  r = RunCliLine("bpm a.wav b.wav");
  EXPECT_EQ(r.exitCode, 2);
  r = RunCliLine("bpm " + Quote(dir.File("empty.wav")) + " --tempo 10");
  EXPECT_EQ(r.exitCode, 2) << "the measurement takes no effects";
}

}  // namespace
}  // namespace tvx::test
