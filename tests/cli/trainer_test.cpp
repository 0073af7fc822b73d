// tonvarix-cli render --trainer: the practice track, the section written pass
// after pass at the trainer's tempos, and play's trainer on the loop, run as
// a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/DrumLoops.h"
#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr size_t kHeaderBytes = 44;
constexpr size_t kFrameBytes = 2 * kChannels;

std::vector<uint8_t> Audio(const std::string& wav) {
  const std::vector<uint8_t> file = ReadFile(wav);
  return file.size() < kHeaderBytes ? std::vector<uint8_t>()
                                    : std::vector<uint8_t>(file.begin() + kHeaderBytes, file.end());
}

// Each pass is the section at its tempo: its length what the section's frames
// are worth at that tempo, its bytes those of a render of the section at that
// tempo, one after another in the trainer's order.
TEST(CliTrainer, PassesFollowEachTempoOneAfterAnother) {
  TTempDir dir;
  const std::string in = dir.File("loop.wav");
  WriteWav16(in, kRate, kChannels, DrumLoop(DrumPatterns()[1], 100, kRate, kChannels, 4.0));
  constexpr double kFromS = 0.5, kToS = 2.5;
  const std::string section = " --from 0.5 --to 2.5";
  const double sectionFrames = (kToS - kFromS) * kRate;

  struct TCase {
    const char* options;        // after the section
    std::vector<double> tempi;  // of the passes, in order
  };
  const std::vector<TCase> cases = {
      // Three steps up to the target (--tempo, 0 unless given), then one
      // step's passes at it.
      {"--tempo-from -30 --tempo-step 15", {-30, -15, 0}},
      {"--tempo-from -20 --tempo-step 10 --tempo-every 2 --tempo 10 --loop 9 --engine fine",
       {-20, -20, -10, -10, 0, 0, 10, 10, 10}},
      {"--tempo-from 20 --tempo-step 12 --loop 4", {20, 8, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string out = dir.File("track.wav");
    const auto r = RunCliLine("render -q " + Quote(in) + " " + Quote(out) + section +
                              " --trainer " + c.options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> track = Audio(out);

    // The engine options of the case without the trainer's, for the plain renders.
    const std::string engine =
        std::string(c.options).find("--engine fine") != std::string::npos ? " --engine fine" : "";
    std::vector<uint8_t> expected;
    for (size_t k = 0; k < c.tempi.size(); ++k) {
      SCOPED_TRACE(k);
      const std::string pass = dir.File("pass.wav");
      const auto p = RunCliLine("render -q --force " + Quote(in) + " " + Quote(pass) + section +
                                " --tempo " + std::to_string(c.tempi[k]) + engine);
      ASSERT_EQ(p.exitCode, 0) << p.err;
      const std::vector<uint8_t> audio = Audio(pass);
      EXPECT_EQ(audio.size() / kFrameBytes,
                static_cast<size_t>(std::llround(sectionFrames / (1.0 + c.tempi[k] / 100.0))));
      expected.insert(expected.end(), audio.begin(), audio.end());
      fs::remove(pass);
    }
    EXPECT_EQ(track.size(), expected.size());
    EXPECT_TRUE(track == expected) << "the passes differ from renders at their tempos";
    fs::remove(out);
  }
}

TEST(CliTrainer, BadTrainerOptionsAreUsageErrorsThatWriteNothing) {
  TTempDir dir;
  const std::string in = dir.File("loop.wav");
  WriteWav16(in, kRate, kChannels, Tone16(kRate, kChannels, 1.0));
  const std::string out = dir.File("out.wav");
  struct TCase {
    const char* options;
    const char* message;
  };
  const std::vector<TCase> cases = {
      {"--tempo-from -30", "--tempo-from goes with --trainer"},
      {"--loop 3", "--loop goes with --trainer"},
      {"--trainer", "--trainer needs --tempo-from (the tempo of the first pass)"},
      {"--trainer --tempo-from -60", "--tempo-from: -60 is out of range (-50 to 100)"},
      {"--trainer --tempo-from -30 --tempo-step 0", "--tempo-step must be above 0"},
      {"--trainer --tempo-from -30 --tempo-step -5", "--tempo-step: -5 is out of range (0 to 150)"},
      {"--trainer --tempo-from -30 --tempo-every 0",
       "--tempo-every: 0 is out of range (1 to 10000)"},
      {"--trainer --tempo-from -30 --loop 0",
       "--loop 0 (until stopped) cannot be rendered: give the number of passes"},
      {"--trainer --tempo-from -30 --loop 2x", "--loop: '2x' is not a decimal number"},
      {"--trainer --tempo-from -50 --tempo 100 --tempo-step 0.01",
       "--trainer: reaching the target takes more than 10000 passes; take a larger --tempo-step"},
  };
  for (const TCase& c : cases) {
    const auto r = RunCliLine("render " + Quote(in) + " " + Quote(out) + " " + c.options);
    EXPECT_EQ(r.exitCode, 2) << c.options;
    EXPECT_EQ(r.err, "tonvarix-cli: " + std::string(c.message) + "; see tonvarix-cli --help\n")
        << c.options;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
}

// play on SDL's disk driver, byte for byte at half speed (a faster one would
// run past the refill and play the ring round again): the steps up, then the
// target, each pass as long as the section at its tempo, less the seam's
// overlap at each wrap. The first pass starts as a render of the section at
// its tempo, the engine's start-up silence and all.
TEST(CliTrainer, PlayHearsEachPassAtItsTempo) {
  TTempDir dir;
  const std::string in = dir.File("tones.wav");
  WriteWav16(in, kRate, kChannels, Tone16(kRate, kChannels, 4.0, 330.0, 0.4));
  // The first and just past the last non-silent frame heard.
  auto heard = [&](const std::string& options) -> std::pair<size_t, size_t> {
    const std::string raw = dir.File("heard.raw");
    TCliRun run;
    std::istringstream words("play " + in + " --from 1 --to 1.5 " + options);
    for (std::string w; words >> w;) run.args.push_back(w);
    run.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "SDL_DISKAUDIODELAY=46"};
    const TCliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = ReadFile(raw);
    fs::remove(raw);
    auto silent = [&](size_t f) {
      for (size_t b = 0; b < kFrameBytes; ++b)
        if (bytes[f * kFrameBytes + b] != 0) return false;
      return true;
    };
    size_t end = bytes.size() / kFrameBytes, start = 0;
    while (end > 0 && silent(end - 1)) --end;
    while (start < end && silent(start)) ++start;
    return {start, end};
  };
  struct TCase {
    const char* options;
    const char* engine;
    std::vector<double> tempi;
  };
  const std::vector<TCase> cases = {
      {"--tempo-from -30 --tempo-step 10", "fast", {-30, -20, -10, 0}},
      {"--tempo-from 20 --tempo-step 10 --tempo-every 2 --loop 5", "fine", {20, 20, 10, 10, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string engine = std::string(" --engine ") + c.engine;
    const std::string first = dir.File("first.wav");
    const auto p = RunCliLine("render -q --force " + Quote(in) + " " + Quote(first) +
                              " --from 1 --to 1.5 --tempo " + std::to_string(c.tempi[0]) + engine);
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const std::vector<uint8_t> rendered = Audio(first);
    size_t quiet = 0;  // the engine's start-up, part of the pass
    while (quiet * kFrameBytes < rendered.size() &&
           std::all_of(rendered.begin() + static_cast<std::ptrdiff_t>(quiet * kFrameBytes),
                       rendered.begin() + static_cast<std::ptrdiff_t>((quiet + 1) * kFrameBytes),
                       [](uint8_t b) { return b == 0; }))
      ++quiet;
    const auto [start, end] = heard(c.options + engine);
    ASSERT_GE(start, quiet);
    double expectMs = -5.0 * static_cast<double>(c.tempi.size() - 1);  // the seams
    for (double t : c.tempi) expectMs += 500.0 / (1.0 + t / 100.0);
    EXPECT_NEAR(static_cast<double>(end - (start - quiet)) * 1000.0 / kRate, expectMs, 10.0);
  }
}

TEST(CliTrainer, BadPlayTrainerOptionsAreUsageErrors) {
  TTempDir dir;
  const std::string in = dir.File("tone.wav");
  WriteWav16(in, kRate, kChannels, Tone16(kRate, kChannels, 1.0));
  struct TCase {
    const char* options;
    const char* message;
  };
  const std::vector<TCase> cases = {
      {"--tempo-step 5", "--tempo-step goes with --tempo-from"},
      {"--tempo-every 2", "--tempo-every goes with --tempo-from"},
      {"--tempo-from -60", "--tempo-from: -60 is out of range (-50 to 100)"},
      {"--tempo-from x", "--tempo-from: 'x' is not a decimal number"},
      {"--tempo-from -30 --tempo-step 0", "--tempo-step must be above 0"},
      {"--tempo-from -30 --tempo-every 0", "--tempo-every: 0 is out of range (1 to 10000)"},
      {"--tempo-from -30 --loop -1", "--loop: -1 is out of range (0 to 1000000)"},
      {"--tempo-from -50 --tempo 100 --tempo-step 0.01",
       "--tempo-from: reaching the target takes more than 10000 passes; take a larger "
       "--tempo-step"},
      {"--trainer --tempo-from -30", "unknown option --trainer"},
  };
  for (const TCase& c : cases) {
    const auto r = RunCliLine("play " + Quote(in) + " " + c.options);
    EXPECT_EQ(r.exitCode, 2) << c.options;
    EXPECT_EQ(r.err, "tonvarix-cli: " + std::string(c.message) + "; see tonvarix-cli --help\n")
        << c.options;
  }
}

}  // namespace
}  // namespace tvx::test
