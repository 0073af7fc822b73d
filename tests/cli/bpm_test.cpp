// tonvarix-cli bpm: the folded value as the label shows it, exit 0; a file the
// player refuses gives one error line and exit 1.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// Up to three tempos, the shown one first, each "BPM STRENGTH" on a line.
TEST(CliBpm, CandidatesWithTheirStrength) {
  TTempDir dir;
  WriteWav16(dir.File("rock.wav"), 44100, 2, DrumLoop(DrumPatterns()[1], 120, 44100, 2, 12.0));
  const auto r = RunCliLine("bpm --candidates " + Quote(dir.File("rock.wav")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> tempi;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string bpm, strength, rest;
    fields >> bpm >> strength;
    EXPECT_FALSE(fields >> rest) << line;
    ASSERT_EQ(strength.size(), 4u) << line;
    EXPECT_GE(std::stod(strength), 0.0);
    EXPECT_LE(std::stod(strength), 1.0);
    tempi.push_back(bpm);
  }
  ASSERT_GE(tempi.size(), 1u);
  EXPECT_LE(tempi.size(), 3u);
  EXPECT_EQ(tempi.front(), "120");
  EXPECT_EQ(RunCliLine("bpm " + Quote(dir.File("rock.wav"))).out, "120\n");
  EXPECT_EQ(RunCliLine("bpm --candidates=2 " + Quote(dir.File("rock.wav"))).exitCode, 2);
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
