/*
 * Feeds synthesized loops of known tempo through a tempo worker and compares what it reports with
 * the tempo they were made at. The accuracy tests write a loop to a temporary WAV, open a reader
 * on it, run the worker while the test thread pumps the dispatcher, and judge the folded value
 * within 2 %. The remaining tests check the folding arithmetic and what a run does to its reader:
 * effects hooks are bypassed, and the position is back at 0 after success, failure or cancel. A
 * reader serves one run at a time and must outlive its worker.
 */
#include "tempo/detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "chain/ProcessChain.h"
#include "input/ReaderChain.h"
#include "support/DrumLoops.h"
#include "support/Fixtures.h"
#include "support/TestDispatcher.h"
#include "support/TestFailingSource.h"

namespace tvx {
namespace {

using test::TTempDir;
using test::TTestDispatcher;

TEST(BPMFold, OneStepIntoTheLabelsRangeThenRoundedHalvesToEven) {
  const struct {
    float detected;
    const char* text;
  } cases[] = {{74.9f, "150"},  {75.0f, "75"},   {180.0f, "180"}, {180.4f, "90"},
               {60.25f, "120"}, {30.0f, "60"},   {400.0f, "200"}, {0.0f, "0"},
               {120.5f, "120"}, {121.5f, "122"}, {90.49f, "90"}};
  for (const auto& c : cases) EXPECT_EQ(BPMText(FoldBPM(c.detected)), c.text) << c.detected;
  EXPECT_FLOAT_EQ(FoldBPM(74.9f), 149.8f);
  EXPECT_FLOAT_EQ(FoldBPM(180.4f), 90.2f);
}

// One BPM run on a worker, this thread serving as the UI thread.
TBPMResult Measure(TConvertReader& reader, bool* onUIThread = nullptr) {
  // Declared before the worker, so the dispatcher and the variables the callback writes are still
  // there when the worker is destroyed.
  TTestDispatcher ui;
  TBPMResult result;
  bool finished = false;
  TBPM worker(reader);
  // Set before Start so that the result cannot arrive without a receiver. The callback runs inside
  // Pump on this thread, which is why finished can be a plain bool.
  worker.OnFinish = [&](const TBPMResult& r) {
    if (onUIThread) *onUIThread = ui.IsUIThread();
    result = r;
    finished = true;
  };
  worker.Start();
  while (!finished) ui.Pump(std::chrono::milliseconds(20));
  return result;
}

TBPMResult MeasureFile(const std::string& name) {
  TBufferedReader reader(name);
  return Measure(reader);
}

// Compares the folded value before rounding to text: at 128 the allowance is 2.56 either way. A
// failed run never counts as a hit.
bool Within2Percent(const TBPMResult& r, double bpm) {
  return r.Ok && std::fabs(r.Folded - bpm) <= 0.02 * bpm;
}

class BPMAccuracy : public ::testing::TestWithParam<size_t> {};

// Every pattern at tempos across the label's range: at least 90 % within 2 %
// of the tempo the loop was made at.
TEST_P(BPMAccuracy, DrumLoopsAcrossTheRange) {
  const test::TDrumPattern& pattern = test::DrumPatterns()[GetParam()];
  TTempDir dir;
  int good = 0, total = 0;
  std::string misses;
  for (double bpm : test::LoopTempos()) {
    const std::string name = dir.File("loop.wav");
    // The same file is overwritten for each tempo; the previous reader is already gone when
    // MeasureFile returns. The last argument changes with each tempo, starting at 1.
    test::WriteWav16(name, 44100, 2, test::DrumLoop(pattern, bpm, 44100, 2, 20.0, total + 1));
    const TBPMResult r = MeasureFile(name);
    ASSERT_TRUE(r.Ok) << r.Error;
    ++total;
    if (Within2Percent(r, bpm))
      ++good;
    else
      misses += " " + std::to_string(static_cast<int>(bpm)) + "->" + r.Text;
  }
  // Whole-number form of good / total >= 0.9, so no rounding enters: of 20 tempos, 18 pass and 17
  // do not.
  EXPECT_GE(good * 10, total * 9) << pattern.name << ": " << good << "/" << total << misses;
}

INSTANTIATE_TEST_SUITE_P(Patterns, BPMAccuracy,
                         ::testing::Range<size_t>(0, test::DrumPatterns().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           std::string n = test::DrumPatterns()[p.param].name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so two patterns must not differ in
                           // punctuation alone.
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Compound and swung metres, at a quarter note's tempo (a file's tempo
// event): a kick and a snare on the felt beats and a soft plucked note on the
// subdivisions, 26 dB under the drums. 6/8 and 12/8 run eighths, three to the
// dotted beat; a shuffle plays long-short pairs, the middle triplet empty.
std::vector<int16_t> MetreLoop(double quarterBpm, bool compound, uint32_t rate, double seconds) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> mix(frames, 0.0f);
  // Mixes one voice in at a time in seconds, dropping what runs past the end. The voice gets the
  // time since its own onset and is called once per sample in order, which the snare's running
  // noise state relies on.
  auto add = [&](double at, double length, auto voice) {
    const size_t a = static_cast<size_t>(at * rate), n = static_cast<size_t>(length * rate);
    for (size_t i = 0; i < n && a + i < frames; ++i) mix[a + i] += voice(double(i) / rate);
  };
  auto kick = [](double t) {
    return static_cast<float>(0.8 * std::exp(-12.0 * t) * std::sin(2 * M_PI * 55.0 * t));
  };
  auto pluck = [](double t) {
    double v = 0;
    for (int h = 1; h <= 5; ++h) v += std::sin(2 * M_PI * 330.0 * h * t) / h;
    return static_cast<float>(0.05 * std::exp(-9.0 * t) * v);
  };
  // A fixed start value makes the noise the same on each call. The snare holds it by reference, so
  // although add copies the voice, successive hits continue the sequence instead of repeating one
  // burst.
  uint32_t lcg = 7;
  auto snare = [&lcg](double t) {
    lcg = lcg * 1664525u + 1013904223u;
    // The upper 24 bits, scaled to -1 up to just under 1.
    const double n = static_cast<double>(lcg >> 8) / 8388608.0 - 1.0;
    return static_cast<float>(0.4 * std::exp(-20.0 * t) * n);
  };
  // At 126 in compound time a quarter lasts 0.476 s and the felt beat 0.714 s, which is 84 a
  // minute: the 2:3 reading the detector must not show.
  const double quarter = 60.0 / quarterBpm;
  // The felt beat: a dotted quarter in compound time, a quarter in a shuffle;
  // its thirds are the eighths or the triplets.
  const double beat = compound ? 1.5 * quarter : quarter;
  for (int b = 0; b * beat < seconds; ++b) {
    if (b % 2)
      add(b * beat, 0.25, snare);
    else
      add(b * beat, 0.25, kick);
    // A shuffle at 100 has a 0.6 s beat with plucks at 0 and 0.4 s; compound time also fills the
    // middle third.
    for (int third = 0; third < 3; ++third)
      if (compound || third != 1) add((b + third / 3.0) * beat, 0.3, pluck);
  }
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    out[2 * i] = out[2 * i + 1] =
        static_cast<int16_t>(std::lrint(std::fmax(-1.0f, std::fmin(1.0f, mix[i])) * 32000.0f));
  return out;
}

// The tempo shown is the quarter note's, not the dotted beat (2:3 of it) or
// a 4:3 relative; the felt beat is among the candidates.
TEST(BPMAccuracy, CompoundAndSwungMetres) {
  TTempDir dir;
  const struct {
    double bpm;
    bool compound;
  } cases[] = {{126, true}, {96, true}, {150, true}, {134, false}, {100, false}, {160, false}};
  for (const auto& c : cases) {
    const std::string name = dir.File("metre.wav");
    test::WriteWav16(name, 44100, 2, MetreLoop(c.bpm, c.compound, 44100, 16.0));
    const TBPMResult r = MeasureFile(name);
    EXPECT_TRUE(Within2Percent(r, c.bpm))
        << (c.compound ? "compound " : "shuffle ") << c.bpm << ": " << r.Text;
    // Stops here when there are no candidates, since front() on an empty list is undefined.
    ASSERT_FALSE(r.Candidates.empty());
    EXPECT_EQ(BPMText(r.Candidates.front().Folded), r.Text);
    EXPECT_LE(r.Candidates.size(), 3u);
    for (const TBPMCandidate& k : r.Candidates) {
      EXPECT_GE(k.Folded, 75.0f);
      EXPECT_LE(k.Folded, 180.0f);
      EXPECT_GE(k.Strength, 0.0f);
      EXPECT_LE(k.Strength, 1.0f);
    }
  }
}

TEST(BPMAccuracy, OtherRatesMonoAndMp3) {
  TTempDir dir;
  const auto& patterns = test::DrumPatterns();
  struct {
    size_t pattern;
    double bpm;
    uint32_t rate;
    uint16_t channels;
  } cases[] = {{0, 174, 22050, 1}, {1, 87, 22050, 1}, {3, 174, 48000, 2},
               {2, 128, 11025, 1}, {0, 80, 32000, 2}, {4, 110, 16000, 1}};
  for (const auto& c : cases) {
    const std::string name = dir.File("loop.wav");
    test::WriteWav16(name, c.rate, c.channels,
                     test::DrumLoop(patterns[c.pattern], c.bpm, c.rate, c.channels, 20.0));
    const TBPMResult r = MeasureFile(name);
    EXPECT_TRUE(Within2Percent(r, c.bpm))
        << patterns[c.pattern].name << " " << c.bpm << " at " << c.rate << ": " << r.Text;
  }
  // The skip returns from the test, so the MP3 cases come last and the WAV cases above have run
  // either way.
  if (!test::HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
  for (double bpm : {174.0, 87.0, 140.0}) {
    test::WriteWav16(dir.File("loop.wav"), 44100, 2,
                     test::DrumLoop(patterns[0], bpm, 44100, 2, 20.0));
    ASSERT_EQ(test::Run("lame --quiet -b 128 " + test::Quote(dir.File("loop.wav")) + " " +
                        test::Quote(dir.File("loop.mp3"))),
              0);
    const TBPMResult r = MeasureFile(dir.File("loop.mp3"));
    EXPECT_TRUE(Within2Percent(r, bpm)) << "mp3 " << bpm << ": " << r.Text;
  }
}

TEST(TBPM, TheSameFileGivesTheSameValueWhateverTheEffects) {
  TTempDir dir;
  test::WriteWav16(dir.File("loop.wav"), 44100, 2,
                   test::DrumLoop(test::DrumPatterns()[1], 128, 44100, 2, 15.0));
  TBufferedReader reader(dir.File("loop.wav"));
  bool onUI = false;
  const TBPMResult plain = Measure(reader, &onUI);
  ASSERT_TRUE(plain.Ok);
  EXPECT_TRUE(onUI) << "the result is handed to the UI thread";
  EXPECT_EQ(plain.Text, "128");

  TProcessChain chain;
  chain.SetFormat(44100, 2);
  chain.SetSpeed(30);
  chain.SetTempo(-40);
  chain.SetPitch(50);
  chain.SetTreble(2000);
  chain.SetBass(10000);
  int hookCalls = 0;
  reader.OnProcessBlock = [&](uint8_t* b, int32_t& n) {
    ++hookCalls;
    chain.ProcessBlock(b, n);
  };
  const TBPMResult withEffects = Measure(reader);
  // Exact equality, not a tolerance: the same samples must give the same float. As the reader is
  // reused, this also depends on the first run having rewound it.
  EXPECT_EQ(withEffects.Detected, plain.Detected);
  EXPECT_EQ(withEffects.Text, plain.Text);
  EXPECT_EQ(hookCalls, 0) << "the detection reads past the hook";
}

TEST(TBPM, LeavesTheReaderAtTheStart) {
  TTempDir dir;
  const auto loop = test::DrumLoop(test::DrumPatterns()[2], 100, 22050, 1, 5.0);
  test::WriteWav16(dir.File("loop.wav"), 22050, 1, loop);
  TBufferedReader reader(dir.File("loop.wav"));
  std::vector<int16_t> skip(4096);
  // Moves 8192 bytes in, 4096 mono samples or about 0.19 s, so a run that neither starts nor ends
  // with a rewind would show.
  reader.ReadProcessed(skip.data(), 8192);  // a run may start anywhere
  ASSERT_TRUE(Measure(reader).Ok);
  EXPECT_EQ(reader.GetPosition(), 0);
  std::vector<int16_t> first(2048);
  // A reported position of 0 does not prove what comes next, so the first 2048 samples are
  // compared with the loop itself.
  ASSERT_EQ(reader.ReadProcessed(first.data(), 4096), 4096u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), loop.begin()));
}

// Below 8 kHz the detector once refused and a clear beat showed as 0.
TEST(TBPM, ALowRateIsMeasuredToo) {
  TTempDir dir;
  test::WriteWav16(dir.File("low.wav"), 6000, 1,
                   test::DrumLoop(test::DrumPatterns()[0], 120, 6000, 1, 5.0));
  const TBPMResult r = MeasureFile(dir.File("low.wav"));
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Text, "120");
}

TEST(TBPM, AReaderFailureIsReportedAndTheReaderRewound) {
  // 29 reads succeed and the 30th throws. The worker has to turn that into a result, as Measure
  // pumps until one is delivered.
  TBufferedReader reader(std::make_unique<test::TFailingSource>(30));
  const TBPMResult r = Measure(reader);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Stream read error.");
  EXPECT_EQ(reader.GetPosition(), 0);
}

TEST(TBPM, CancelEndsTheRunWithoutAValue) {
  TTempDir dir;
  test::WriteWav16(dir.File("loop.wav"), 44100, 2,
                   test::DrumLoop(test::DrumPatterns()[0], 120, 44100, 2, 30.0));
  TBufferedReader reader(dir.File("loop.wav"));
  TTestDispatcher ui;
  TBPM worker(reader);
  // Cancelled before the start, so the outcome does not depend on how fast the file is read.
  worker.Cancel();
  worker.Start();
  // Nothing pumps the dispatcher here; the result is taken from the worker directly, once Wait has
  // returned.
  worker.Wait();
  EXPECT_TRUE(worker.Finished());
  EXPECT_TRUE(worker.Result().Canceled);
  EXPECT_FALSE(worker.Result().Ok);
  EXPECT_EQ(reader.GetPosition(), 0);
}

}  // namespace
}  // namespace tvx
