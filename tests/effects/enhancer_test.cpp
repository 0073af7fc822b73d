// The bass and treble enhancers: the figures their filter must reproduce, each
// sample format's rounding and clamps, the frequency and rate clamps, chunking
// and the message pump, the guards, and the recurrence itself checked sample
// for sample against a plain channel-after-channel transcription.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "core/dspUtils.h"
#include "effects/EnhancerKernel.h"
#include "effects/TrebleEnhancer.h"
#include "effects/TrueBass.h"
#include "support/AllocationCount.h"
#include "support/Fixtures.h"

namespace {

using namespace tvx;

// Checks the sample values the bass and treble enhancers must produce and the conditions under
// which they must leave a buffer alone. The tests build an enhancer with Enabled, send a buffer
// through Process, usually by way of Run16, and compare the bytes with worked figures or with
// TReference, a plain model whose corrections are rounded by ExactRound. Filter state lives in the
// enhancer and carries over between calls, so a test that expects first-sample figures needs a
// fresh object, silence so far, or a Reset. The message pump is installed globally, so the tests
// that set one share a fixture that removes it.
template <class TEnhancer>
TEnhancer Enabled(uint16_t volume) {
  TEnhancer e;
  e.Enabled = true;
  // Word 0 is enough for several channels too: while Seperate is off, they take their gain from
  // it. The gain is volume / 400, so 400 adds the tap at its own level.
  e.SetVolume(0, volume);
  return e;
}

// Process edits its buffer in place. The samples are taken by value, so the caller's input
// survives for comparison, while the enhancer is taken by reference, so its state runs on into the
// next call.
std::vector<int16_t> Run16(TDCEnhancer& e, std::vector<int16_t> samples, uint8_t channels = 1,
                           int32_t rate = 44100) {
  e.Process(samples.data(), static_cast<int32_t>(samples.size() * 2), rate, 16, channels, false);
  return samples;
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// With coefficient c = 0.908553 the first high-pass value is 1000, giving 2000, and band becomes
// 908.6. Next, low = c x 908.6 = 825.5 and high = 1000 - 825.5 - 908.6 = -734.0, giving 266. The
// high-pass output then dies away, which leaves the constant input as it was.
TEST(Enhancer, TrebleStepResponseAtGainOne) {
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  const std::vector<int16_t> out = Run16(treble, std::vector<int16_t>(40, 1000));
  const std::vector<int16_t> head(out.begin(), out.begin() + 9);
  EXPECT_EQ(head, (std::vector<int16_t>{2000, 266, 713, 991, 1024, 1007, 1000, 999, 1000}));
  for (size_t n = 8; n < out.size(); ++n) EXPECT_EQ(out[n], 1000) << "sample " << n;
}

// For a constant input the low tap settles at the input itself, so gain 1 doubles it. One second
// of samples gives the slow 200 Hz filter time to get there.
TEST(Enhancer, BassDcSettlesAtOnePlusGain) {
  auto bass = Enabled<TDCTrueBass>(400);
  const std::vector<int16_t> out = Run16(bass, std::vector<int16_t>(44100, 1000));
  EXPECT_EQ(out.front(), 1000);  // the low-pass starts from 0
  EXPECT_NEAR(out.back(), 2000, 1);
}

TEST(Enhancer, SilenceFromZeroStateStaysSilentAndLeavesNoState) {
  auto bass = Enabled<TDCTrueBass>(10000);
  auto treble = Enabled<TDCTrebleEnhancer>(2000);
  EXPECT_EQ(Run16(bass, std::vector<int16_t>(1000, 0)), std::vector<int16_t>(1000, 0));
  EXPECT_EQ(Run16(treble, std::vector<int16_t>(1000, 0)), std::vector<int16_t>(1000, 0));
  // The volume drops from 2000 to 400 so that a first sample of 1000 must give exactly 2000. Any
  // state left behind by the silence would shift that figure.
  treble.SetVolume(0, 400);
  EXPECT_EQ(Run16(treble, {1000, 1000})[0], 2000);
}

// Amplitude of v over [from, end) at hz, by projection on a sine and cosine
// over a whole number of periods.
double Amplitude(const std::vector<double>& v, size_t from, double hz, double rate) {
  // The two sums are the parts of v in phase with a cosine and with a sine. Their hypotenuse does
  // not depend on the phase the filter adds, so the delay through the tap needs no correction.
  double in = 0, quad = 0;
  for (size_t n = from; n < v.size(); ++n) {
    in += v[n] * std::cos(2 * std::numbers::pi * hz * n / rate);
    quad += v[n] * std::sin(2 * std::numbers::pi * hz * n / rate);
  }
  // A sine of amplitude A multiplied by its own reference averages A / 2, hence the factor 2 over
  // the number of samples.
  return 2 * std::hypot(in, quad) / static_cast<double>(v.size() - from);
}

TEST(Enhancer, AmplitudeResponsesOfBothTaps) {
  struct TCase {
    bool treble;
    double hz;
    double gain;  // output of the tap relative to the input's amplitude
  };
  const TCase cases[] = {
      {false, 100, 1.0},  {false, 200, 0.28}, {false, 1000, 0.01}, {true, 1000, 0.025},
      {true, 3000, 0.22}, {true, 6000, 0.84}, {true, 8000, 1.4},   {true, 12000, 2.3},
      {true, 16000, 2.8}, {true, 20000, 2.9},
  };
  for (const TCase& c : cases) {
    // Float elements with gain 1: the output minus the input is the tap's
    // output, unrounded.
    TDCTrueBass bass;
    TDCTrebleEnhancer treble;
    // The cast gives both arms of the conditional the common base type, without which they would
    // be two unrelated classes.
    TDCEnhancer& e = c.treble ? static_cast<TDCEnhancer&>(treble) : bass;
    e.Enabled = true;
    e.SetVolume(0, 400);
    std::vector<float> samples(44100);
    for (size_t n = 0; n < samples.size(); ++n)
      samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.hz * n / 44100));
    std::vector<float> out = samples;
    e.Process(out.data(), static_cast<int32_t>(out.size() * 4), 44100, 32, 1, true);
    std::vector<double> tap(out.size());
    // Dividing by the input's amplitude of 0.5 makes the result a plain ratio that compares
    // directly with c.gain.
    for (size_t n = 0; n < out.size(); ++n) tap[n] = (double(out[n]) - samples[n]) / 0.5;
    // Measuring starts at half a second, once the start-up transient has faded. The remaining
    // 22,050 samples hold hz / 2 periods, a whole number for each frequency in the table, as the
    // projection requires.
    EXPECT_NEAR(Amplitude(tap, 22050, c.hz, 44100), c.gain, 0.05 * c.gain)
        << (c.treble ? "treble" : "bass") << " at " << c.hz << " Hz";
  }
}

// The first sample from a zero state: the high-pass output equals the input,
// so the treble enhancer writes back x + round(x * gain), clamped.
TEST(Enhancer, EachFormatRoundsAndClampsAsItsElement) {
  // One element before and after processing, as raw bytes. 8-bit values are centred on 128: 130
  // stands for +2, gains another 2 and becomes 132. 32-bit integers are filtered in units of
  // 32768, so 49152 counts as 1.5 and its correction rounds to 2 steps, or 65536.
  struct TCase {
    const char* what;
    uint8_t bits;
    bool isFloat;
    uint16_t volume;  // gain = volume / 400
    std::vector<uint8_t> in, out;
  };
  const TCase cases[] = {
      {"8-bit top clamps", 8, false, 2000, {255}, {255}},
      {"8-bit bottom clamps", 8, false, 2000, {0}, {0}},
      {"8-bit up", 8, false, 400, {130}, {132}},
      {"8-bit down", 8, false, 400, {126}, {124}},
      {"16-bit", 16, false, 400, Bytes16({1000}), Bytes16({2000})},
      {"16-bit top clamps", 16, false, 400, Bytes16({30000}), Bytes16({32767})},
      {"16-bit bottom clamps", 16, false, 400, Bytes16({-30000}), Bytes16({-32768})},
      {"tie 0.5 to 0", 16, false, 200, Bytes16({1}), Bytes16({1})},
      {"tie 1.5 to 2", 16, false, 200, Bytes16({3}), Bytes16({5})},
      {"tie 2.5 to 2", 16, false, 200, Bytes16({5}), Bytes16({7})},
      {"tie -0.5 to 0", 16, false, 200, Bytes16({-1}), Bytes16({-1})},
      {"tie -1.5 to -2", 16, false, 200, Bytes16({-3}), Bytes16({-5})},
      // Gain 20 / 400 is a little above 0.05 in double: 10 x gain is just
      // above a half, although its double product is exactly 0.5.
      {"just above 0.5 to 1", 16, false, 20, Bytes16({10}), Bytes16({11})},
      {"just below -0.5 to -1", 16, false, 20, Bytes16({-10}), Bytes16({-11})},
      {"just above 2.5 to 3", 16, false, 20, Bytes16({50}), Bytes16({53})},
      {"8-bit just above 0.5 to 1", 8, false, 20, {138}, {139}},
      {"24-bit just above 0.5 to 1", 24, false, 20, {0x0A, 0x00, 0x00}, {0x0B, 0x00, 0x00}},
      {"32-bit just above 0.5 to 1 step", 32, false, 20, test::Bytes32(10 * 32768),
       test::Bytes32(11 * 32768)},
      {"24-bit top clamps", 24, false, 400, {0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0x7F}},
      {"24-bit bottom stays", 24, false, 400, {0x00, 0x00, 0x80}, {0x00, 0x00, 0x80}},
      {"24-bit sign-extends", 24, false, 400, {0x00, 0x00, 0xFF}, {0x00, 0x00, 0xFE}},
      {"32-bit adds 2 x 32768", 32, false, 400, test::Bytes32(65536), test::Bytes32(131072)},
      {"32-bit below one step adds nothing", 32, false, 400, test::Bytes32(1000),
       test::Bytes32(1000)},
      {"32-bit tie 1.5 to 2 steps", 32, false, 400, test::Bytes32(49152),
       test::Bytes32(49152 + 65536)},
      {"32-bit tie 0.5 to 0 steps", 32, false, 400, test::Bytes32(16384), test::Bytes32(16384)},
      {"32-bit tie 2.5 to 2 steps", 32, false, 400, test::Bytes32(81920),
       test::Bytes32(81920 + 65536)},
      {"32-bit bottom is -2147483647", 32, false, 400,
       test::Bytes32(std::numeric_limits<int32_t>::min()), test::Bytes32(-2147483647)},
      {"32-bit top clamps", 32, false, 400, test::Bytes32(2147483647), test::Bytes32(2147483647)},
      {"float", 32, true, 400, test::Bytes32(0.5f), test::Bytes32(1.0f)},
      {"float is not clipped", 32, true, 400, test::Bytes32(0.75f), test::Bytes32(1.5f)},
      {"float negative", 32, true, 400, test::Bytes32(-0.25f), test::Bytes32(-0.5f)},
  };
  for (const TCase& c : cases) {
    // Mono, and the same element in both channels of a stereo frame (the
    // channels then run as a pair).
    for (uint8_t channels : {1, 2}) {
      auto treble = Enabled<TDCTrebleEnhancer>(c.volume);
      std::vector<uint8_t> bytes, expected;
      // The element is repeated once per channel, so both channels must give the same bytes as the
      // mono run.
      for (int i = 0; i < channels; ++i) {
        bytes.insert(bytes.end(), c.in.begin(), c.in.end());
        expected.insert(expected.end(), c.out.begin(), c.out.end());
      }
      treble.Process(bytes.data(), static_cast<int32_t>(bytes.size()), 44100, c.bits, channels,
                     c.isFloat);
      EXPECT_EQ(bytes, expected) << c.what << ", " << int(channels) << " channels";
    }
  }
}

TEST(Enhancer, ThirtyTwoBitIntegersChangeByWholeStepsOf32768) {
  std::mt19937 random(7);
  std::vector<int32_t> in(20000);
  // A quarter of the full range leaves headroom, so that many outputs stay clear of the clamps
  // even with a gain of 6.25.
  for (int32_t& v : in) v = static_cast<int32_t>(random()) / 4;
  std::vector<int32_t> out = in;
  auto bass = Enabled<TDCTrueBass>(2500);
  bass.Process(out.data(), static_cast<int32_t>(out.size() * 4), 44100, 32, 2, false);
  int changed = 0;
  for (size_t n = 0; n < in.size(); ++n) {
    // A clamped output lies at the limit and not a whole number of steps from its input, so it
    // says nothing about the step size.
    if (out[n] == -2147483647 || out[n] == 2147483647) continue;
    // The difference is taken in 64 bits because two 32-bit values of opposite sign can be further
    // apart than int32_t can hold.
    EXPECT_EQ((int64_t(out[n]) - in[n]) % 32768, 0) << "sample " << n;
    changed += out[n] != in[n];
  }
  // Guards against an empty pass: an enhancer that changed nothing would satisfy the step check on
  // every sample.
  EXPECT_GT(changed, 10000);
}

// Frequency is held between 0 and half the rate, and the expected coefficients equal sin(pi x
// frequency / rate). For example, 11025 at 44100 gives sin(pi / 4) = 0.707107, and a frequency at
// half the rate gives 1.
TEST(Enhancer, FrequencyAndRateClamps) {
  TDCTrueBass bass;
  TDCTrebleEnhancer treble;
  EXPECT_EQ(bass.GetFrequency(), 200);
  EXPECT_FLOAT_EQ(bass.GetCoefficient(), 0.0142471f);
  EXPECT_EQ(treble.GetFrequency(), 16000);
  EXPECT_FLOAT_EQ(treble.GetCoefficient(), 0.908553f);

  bass.SetFrequency(30000);
  EXPECT_EQ(bass.GetFrequency(), 22050);
  EXPECT_EQ(bass.GetCoefficient(), 1.0f);
  bass.SetFrequency(-5);
  EXPECT_EQ(bass.GetFrequency(), 0);
  EXPECT_EQ(bass.GetCoefficient(), 0.0f);

  TDCTrueBass zero;
  // A rate of 0 is raised to 1, which keeps the division by the rate defined. Half of 1 in whole
  // numbers is 0, so the frequency falls to 0 as well.
  zero.SetSampleRate(0);
  EXPECT_EQ(zero.GetSampleRate(), 1);
  EXPECT_EQ(zero.GetFrequency(), 0);

  // A low rate lowers the frequency for good.
  const struct {
    // The rows run in order on the same object. The first lowers 16000 to 11025, the second shows
    // that returning to 44100 does not bring 16000 back, and the third lowers it again to 8000.
    int32_t rate, frequency;
    float coefficient;
  } steps[] = {{22050, 11025, 1.0f}, {44100, 11025, 0.707107f}, {16000, 8000, 1.0f}};
  for (const auto& s : steps) {
    treble.SetSampleRate(s.rate);
    EXPECT_EQ(treble.GetSampleRate(), s.rate);
    EXPECT_EQ(treble.GetFrequency(), s.frequency) << s.rate;
    EXPECT_FLOAT_EQ(treble.GetCoefficient(), s.coefficient) << s.rate;
  }
}

// With a coefficient of 0, low = 0 x band + low stays at its starting 0, so even a gain of 25 has
// nothing to add.
TEST(Enhancer, ZeroCoefficientBassAddsNothing) {
  auto bass = Enabled<TDCTrueBass>(10000);
  bass.SetFrequency(-5);
  const std::vector<int16_t> in(500, 12345);
  EXPECT_EQ(Run16(bass, in), in);
}

TEST(Enhancer, ProcessAdoptsANewRateKeepingTheState) {
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  Run16(treble, {1000});
  const std::vector<int16_t> out = Run16(treble, {1000}, 1, 22050);
  EXPECT_EQ(treble.GetSampleRate(), 22050);
  EXPECT_EQ(treble.GetFrequency(), 11025);
  // The first call left band at 908.6. At the new coefficient of 1 the high-pass value is 1000 -
  // 908.6 - 908.6 = -817, giving about 183, whereas a cleared state would give 2000 again.
  EXPECT_NE(out[0], 2000);  // the step was already seen
}

TEST(Enhancer, PartialTrailingFrameIsLeftAlone) {
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  std::vector<uint8_t> bytes = Bytes16({1000, 1000, 1000, 1000, 1000, 1000});
  bytes.push_back(0xAB);
  // A stereo 16-bit frame takes 4 bytes, so 13 bytes hold three whole frames and one byte over.
  // That byte must be neither filtered nor overwritten.
  treble.Process(bytes.data(), 13, 44100, 16, 2, false);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
            Bytes16({2000, 2000, 266, 266, 713, 713}));
  EXPECT_EQ(bytes[12], 0xAB);
}

TEST(Enhancer, DisabledTouchesNothing) {
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  treble.Enabled = false;
  const std::vector<int16_t> in(100, 1000);
  // The call names a rate of 22050 on purpose: a disabled enhancer must return before it adopts
  // the rate, since adopting it would lower the frequency for good.
  EXPECT_EQ(Run16(treble, in, 1, 22050), in);
  EXPECT_EQ(treble.GetSampleRate(), 44100);
  EXPECT_EQ(treble.GetFrequency(), 16000);
  treble.Enabled = true;
  EXPECT_EQ(Run16(treble, in)[0], 2000);  // the state is still zero
}

// Channel counts outside 1 to 10, widths other than 8, 16, 24 and 32 bits, a null block and a size
// of zero or less must all leave the buffer as it was. The enhancer is enabled at gain 1, so a
// missed guard would show in the bytes.
TEST(Enhancer, GuardedCallsReturnAtOnce) {
  const struct {
    bool null;
    uint8_t bits, channels;
  } cases[] = {{false, 16, 0}, {false, 16, 11}, {false, 4, 1},  {false, 7, 2},
               {false, 0, 2},  {true, 16, 2},   {false, 12, 1}, {false, 40, 1}};
  for (const auto& c : cases) {
    auto treble = Enabled<TDCTrebleEnhancer>(400);
    std::vector<uint8_t> bytes(400, 0x40);
    treble.Process(c.null ? nullptr : bytes.data(), 400, 44100, c.bits, c.channels, false);
    EXPECT_EQ(bytes, std::vector<uint8_t>(400, 0x40)) << int(c.bits) << " bits " << int(c.channels);
  }
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  std::vector<int16_t> in(8, 1000);
  treble.Process(in.data(), 0, 44100, 16, 1, false);
  treble.Process(in.data(), -16, 44100, 16, 1, false);
  EXPECT_EQ(in, std::vector<int16_t>(8, 1000));
}

TEST(Enhancer, VolumeWordsAndSeperate) {
  TDCTrebleEnhancer treble;
  treble.Enabled = true;
  treble.SetVolume(0, 400);
  treble.SetVolume(1, 800);
  // There are ten volume words, 0 to 9. Writing to index 10 is ignored and reading beyond the last
  // word gives 0.
  treble.SetVolume(10, 999);
  EXPECT_EQ(treble.GetVolume(1), 800);
  EXPECT_EQ(treble.GetVolume(10), 0);
  EXPECT_EQ(treble.GetVolume(255), 0);

  // Not separate: both channels use word 0, each with its own state.
  const std::vector<int16_t> stereo = {1000, 0, 1000, 0};
  EXPECT_EQ(Run16(treble, stereo, 2), (std::vector<int16_t>{2000, 0, 266, 0}));
  treble.Reset();
  treble.Seperate = true;
  // Each channel now has its own word: 1000 + 1000 x 400 / 400 = 2000 on the left and 1000 + 1000
  // x 800 / 400 = 3000 on the right.
  EXPECT_EQ(Run16(treble, {1000, 1000}, 2), (std::vector<int16_t>{2000, 3000}));
  treble.Reset();
  treble.SetVolume(1, 0);
  EXPECT_EQ(Run16(treble, {1000, 1000, 1000, 1000}, 2),
            (std::vector<int16_t>{2000, 1000, 266, 1000}));
  treble.SetVolume(1, 400);  // channel 1's state advanced at gain 0
  // This is the third sample of the step for both channels, hence 713 in each. Had the filter
  // skipped channel 1 while its gain was 0, that channel would start afresh and give 2000.
  EXPECT_EQ(Run16(treble, {1000, 1000}, 2), (std::vector<int16_t>{713, 713}));
}

TEST(Enhancer, ResetClearsOnlyTheFilterState) {
  auto bass = Enabled<TDCTrueBass>(400);
  bass.SetFrequency(500);
  // Loud input drives the state well away from zero, so that a Reset that missed part of it would
  // show against the fresh enhancer below.
  Run16(bass, std::vector<int16_t>(300, 20000));
  bass.Reset();
  EXPECT_EQ(bass.GetVolume(0), 400);
  EXPECT_EQ(bass.GetFrequency(), 500);
  TDCTrueBass fresh = Enabled<TDCTrueBass>(400);
  fresh.SetFrequency(500);
  const std::vector<int16_t> step(50, 1000);
  EXPECT_EQ(Run16(bass, step), Run16(fresh, step));
}

std::vector<int16_t> Noise16(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<int16_t> v(count);
  for (int16_t& s : v) s = static_cast<int16_t>(d(random));
  return v;
}

// However a stream is split into calls and chunks, the result is the same.
TEST(Enhancer, ChunksAndCallsFormOneContinuousStream) {
  const std::vector<int16_t> in = Noise16(2 * 5000, 3);
  auto whole = Enabled<TDCTrueBass>(3000);
  whole.SampleSize = 0;
  const std::vector<int16_t> expected = Run16(whole, in, 2);
  for (uint32_t sampleSize : {1u, 7u, 4096u, 8192u}) {
    // The splits count samples, so they are multiples of 2 to keep stereo frames whole. Calls of
    // 1,234 frames leave a short last call of 64.
    for (size_t split : {size_t(2 * 5000), size_t(2 * 1234), size_t(2 * 1)}) {
      auto e = Enabled<TDCTrueBass>(3000);
      e.SampleSize = sampleSize;
      std::vector<int16_t> out = in;
      for (size_t at = 0; at < out.size(); at += split) {
        const size_t n = std::min(split, out.size() - at);
        e.Process(out.data() + at, static_cast<int32_t>(n * 2), 44100, 16, 2, false);
      }
      EXPECT_EQ(out, expected) << "SampleSize " << sampleSize << ", calls of " << split / 2;
    }
  }
}

// Takes the pump out again after each test. The tests install lambdas that capture locals by
// reference, and these would dangle if a later test ran the pump.
class MessagePumpTest : public ::testing::Test {
 protected:
  void TearDown() override { SetEnhancerMessagePump(nullptr); }
};

TEST_F(MessagePumpTest, RunsAfterEveryChunkOnlyWhenAsked) {
  int pumps = 0;
  SetEnhancerMessagePump([&] { ++pumps; });
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  treble.SampleSize = 4;
  Run16(treble, std::vector<int16_t>(20), 2);  // 10 frames: chunks of 4, 4, 2
  EXPECT_EQ(pumps, 0);
  treble.ProcessMessages = true;
  Run16(treble, std::vector<int16_t>(20), 2);
  EXPECT_EQ(pumps, 3);
  // A SampleSize of 0 turns chunking off, so there is no chunk end at which to run the pump and
  // the count stays at 3.
  treble.SampleSize = 0;
  Run16(treble, std::vector<int16_t>(20), 2);
  EXPECT_EQ(pumps, 3);
}

TEST_F(MessagePumpTest, RunsOnlyOnTheThreadThatInstalledIt) {
  int pumps = 0;
  SetEnhancerMessagePump([&] { ++pumps; });
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  treble.ProcessMessages = true;
  treble.SampleSize = 4;
  std::thread worker([&] { Run16(treble, std::vector<int16_t>(20), 2); });
  // Joining before the check means the worker has finished, so pumps is read without a race and a
  // late call cannot be missed.
  worker.join();
  EXPECT_EQ(pumps, 0);
  Run16(treble, std::vector<int16_t>(20), 2);
  EXPECT_EQ(pumps, 3);
}

// The first chunk of two frames is filtered at gain 1, giving 2000 and 266. The pump then sets the
// volume to 0, so the remaining three samples pass unchanged: volumes must be read again for each
// chunk.
TEST_F(MessagePumpTest, ChangesMadeDuringThePumpShowFromTheNextChunk) {
  auto treble = Enabled<TDCTrebleEnhancer>(400);
  treble.ProcessMessages = true;
  treble.SampleSize = 2;
  SetEnhancerMessagePump([&] { treble.SetVolume(0, 0); });
  EXPECT_EQ(Run16(treble, std::vector<int16_t>(5, 1000)),
            (std::vector<int16_t>{2000, 266, 1000, 1000, 1000}));
}

TEST(Enhancer, ProcessAllocatesNothing) {
  auto bass = Enabled<TDCTrueBass>(3000);
  auto treble = Enabled<TDCTrebleEnhancer>(800);
  bass.ProcessMessages = treble.ProcessMessages = true;
  std::vector<int16_t> block = Noise16(4096, 5);
  // Counted after the enhancers and the block exist, so that only allocations made by the Process
  // calls can raise the figure.
  const size_t before = test::AllocationCount();
  for (int i = 0; i < 10; ++i) {
    treble.Process(block.data(), 8192, 44100, 16, 2, false);
    bass.Process(block.data(), 8192, 44100, 16, 2, false);
  }
  EXPECT_EQ(test::AllocationCount(), before);
}

// tap x gain rounded to nearest, ties to even, from the exact product: both
// are binary fractions, so their product is an integer of at most 77 bits
// times a power of two, and the rounding is done on that integer.
int64_t ExactRound(float tap, double gain) {
  // frexp splits a value into a fraction and a power of two; scaling the fractions by 2^24 and
  // 2^53 makes both whole without loss. For tap 10 and gain 0.05 the exponents are 4 and -4, so
  // shift is 77 and the product lies just above 2^76, which is just over a half and rounds to 1.
  int tapExponent = 0, gainExponent = 0;
  const auto tapMantissa = static_cast<int64_t>(std::ldexp(std::frexp(tap, &tapExponent), 24));
  const auto gainMantissa = static_cast<int64_t>(std::ldexp(std::frexp(gain, &gainExponent), 53));
  const __int128 product = static_cast<__int128>(tapMantissa) * gainMantissa;
  const int shift = 24 + 53 - tapExponent - gainExponent;  // value = product / 2^shift
  // Nothing lies below the binary point here, so the product is scaled up and needs no rounding.
  if (shift <= 0) return static_cast<int64_t>(product * (static_cast<__int128>(1) << -shift));
  if (shift > 120) return 0;  // far below a half
  const __int128 one = static_cast<__int128>(1) << shift;
  __int128 quotient = product / one;  // towards zero
  __int128 rest = product - quotient * one;
  // Division truncates towards zero, so negative values need this step. For -1.5 the quotient goes
  // from -1 to -2 with half of one as the rest; the tie finds -2 even and keeps it. For -0.5 it
  // goes from 0 to -1, which is odd, so the tie returns it to 0.
  if (rest < 0) rest += one, quotient -= 1;  // floor, rest in [0, one)
  const __int128 twice = 2 * rest;
  if (twice > one || (twice == one && (quotient & 1) != 0)) quotient += 1;
  return static_cast<int64_t>(quotient);
}

// A plain transcription of the recurrence, one channel after the other, on
// decoded elements: the engine must match it bit for bit in every format.
struct TReference {
  // Picks the tap that is added to the input: high for the treble enhancer, low for the bass.
  bool highTap;
  float coefficient;
  double gain[10];
  // One set of state per channel, starting from zero as in a new enhancer. It is kept between
  // calls to Process.
  float low[10] = {}, band[10] = {}, high[10] = {};

  void Process(std::vector<uint8_t>& bytes, uint8_t bits, bool isFloat, int channels) {
    const size_t width = bits / 8;
    const size_t frames = bytes.size() / width / channels;
    // Channels share no state, so running them one after the other gives the same result as
    // running them frame by frame.
    for (int c = 0; c < channels; ++c) {
      for (size_t n = 0; n < frames; ++n) {
        uint8_t* p = bytes.data() + (n * channels + c) * width;
        // A double holds an element of each format exactly, including a 32-bit integer divided by
        // 32768.
        double x = 0;
        switch (bits) {
          case 8:
            x = ReadU8(p);
            break;
          case 16:
            x = ReadS16(p);
            break;
          case 24:
            x = ReadS24(p);
            break;
          default:
            x = isFloat ? ReadF32(p) : ReadS32(p) / 32768.0;
        }
        const float oldBand = band[c];
        // The order matters: low takes the band of the previous sample, high takes the new low,
        // and band takes the new high. Each fma rounds once, so a separate multiply and add could
        // differ in the last bit.
        low[c] = std::fma(coefficient, band[c], low[c]);
        // x is a double, so the subtraction is carried out in double and rounded to float once, at
        // the end.
        high[c] = static_cast<float>(x - low[c] - oldBand);
        band[c] = std::fma(coefficient, high[c], band[c]);
        const float tap = highTap ? high[c] : low[c];
        const int64_t r = ExactRound(tap, gain[c]);
        switch (bits) {
          case 8:
            WriteU8(p, ReadU8(p) + r);
            break;
          case 16:
            WriteS16(p, ReadS16(p) + r);
            break;
          case 24:
            WriteS24(p, ReadS24(p) + r);
            break;
          default:
            // Float output gets the unrounded product, added in long double and narrowed once, so
            // neither whole steps nor clamps apply.
            if (isFloat)
              WriteF32(p, static_cast<float>(static_cast<long double>(ReadF32(p)) +
                                             static_cast<long double>(tap) * gain[c]));
            else
              WriteS32(p, ReadS32(p) + r * 32768);
        }
      }
    }
  }
};

std::vector<uint8_t> Noise(size_t frames, uint8_t bits, bool isFloat, int channels, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(frames * channels * (bits / 8));
  if (isFloat) {
    // Floats are drawn from a range because random bytes could form NaNs or infinities. For
    // integers any byte pattern is a valid sample, so raw bytes cover the whole range, clamps
    // included.
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (size_t i = 0; i < bytes.size(); i += 4) WriteF32(bytes.data() + i, d(random));
  } else {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  }
  return bytes;
}

TEST(Enhancer, MatchesThePlainRecurrenceInEveryFormatAndChannelCount) {
  const struct {
    uint8_t bits;
    bool isFloat;
  } formats[] = {{8, false}, {16, false}, {24, false}, {32, false}, {32, true}};
  for (const auto& f : formats) {
    for (int channels : {1, 2, 3, 10}) {
      for (bool treble : {false, true}) {
        TDCTrueBass bass;
        TDCTrebleEnhancer high;
        TDCEnhancer& e = treble ? static_cast<TDCEnhancer&>(high) : bass;
        e.Enabled = true;
        e.Seperate = true;
        // The coefficient is taken from the enhancer under test, so this test checks the
        // recurrence and the rounding, while FrequencyAndRateClamps checks the coefficient itself.
        TReference ref{treble, e.GetCoefficient(), {}};
        for (int c = 0; c < channels; ++c) {
          // Each channel gets a different volume, so a gain applied to the wrong channel shows up.
          // Treble volumes run from 1 to 1351 and bass volumes from 3 to 6303.
          const auto volume = static_cast<uint16_t>(treble ? 150 * c + 1 : 700 * c + 3);
          e.SetVolume(static_cast<uint8_t>(c), volume);
          ref.gain[c] = volume / 400.0;
        }
        std::vector<uint8_t> bytes = Noise(3000, f.bits, f.isFloat, channels, f.bits + channels);
        std::vector<uint8_t> expected = bytes;
        ref.Process(expected, f.bits, f.isFloat, channels);
        e.Process(bytes.data(), static_cast<int32_t>(bytes.size()), 44100, f.bits,
                  static_cast<uint8_t>(channels), f.isFloat);
        EXPECT_EQ(bytes, expected) << int(f.bits) << (f.isFloat ? " float " : "-bit ") << channels
                                   << " channels, " << (treble ? "treble" : "bass");
      }
    }
  }
}

// At half the sampling rate the coefficient is 1 and the high-pass output of
// 16-bit input is a whole number, so at gain 20 / 400 every tenth of the
// corrections lies just above or below a half: only the exact product rounds
// them right. The treble at 1 % on a 22,050 Hz mono tone.
TEST(Enhancer, CorrectionsJustOffAHalfRoundFromTheExactProduct) {
  const std::vector<int16_t> in = test::Tone16(22050, 1, 1.5);
  auto treble = Enabled<TDCTrebleEnhancer>(20);
  treble.SetSampleRate(22050);
  // The reference below is built with a fixed coefficient of 1, so the comparison means something
  // only if the enhancer has arrived at the same value.
  ASSERT_EQ(treble.GetCoefficient(), 1.0f);
  TReference ref{true, 1.0f, {20 / 400.0}};
  std::vector<uint8_t> expected = Bytes16(in);
  ref.Process(expected, 16, false, 1);
  const std::vector<int16_t> out = Run16(treble, in, 1, 22050);
  const std::vector<uint8_t> got = Bytes16(out);
  ASSERT_EQ(got.size(), expected.size());
  int wrong = 0;
  for (size_t i = 0; i < got.size(); i += 2)
    wrong += got[i] != expected[i] || got[i + 1] != expected[i + 1];
  EXPECT_EQ(wrong, 0) << "of " << in.size() << " samples";

  // The same input in both channels of a stereo stream, where the channels
  // run as a pair.
  std::vector<int16_t> stereo;
  for (int16_t s : in) stereo.insert(stereo.end(), {s, s});
  auto pair = Enabled<TDCTrebleEnhancer>(20);
  const std::vector<int16_t> both = Run16(pair, stereo, 2, 22050);
  for (size_t n = 0; n < in.size(); ++n) {
    ASSERT_EQ(both[2 * n], out[n]) << "sample " << n;
    ASSERT_EQ(both[2 * n + 1], out[n]) << "sample " << n;
  }

  // The double product, rounded, would be off by one on many of them.
  float low = 0, band = 0, high = 0;
  int offByOne = 0;
  for (size_t n = 0; n < in.size(); ++n) {
    const float oldBand = band;
    low = std::fma(1.0f, band, low);
    high = static_cast<float>(double(in[n]) - low - oldBand);
    band = std::fma(1.0f, high, band);
    // A high-pass value of 10 shows the difference: its double product is exactly 0.5 and rounds
    // to 0, while the exact product lies just above and rounds to 1. Requiring more than 100 such
    // samples proves that the tone really exercises the case.
    offByOne += RoundHalfEven(double(high) * (20 / 400.0)) != ExactRound(high, 20 / 400.0);
  }
  EXPECT_GT(offByOne, 100);
}

// The two builds of the block filter give the same bytes.
TEST(Enhancer, FusedMultiplyAddBuildEqualsThePlainOne) {
#if defined(__x86_64__) || defined(__i386__)
  // Without this check the test would execute instructions the processor does not have.
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "the processor has no FMA";
#else
  GTEST_SKIP() << "the FMA build exists on x86 only";
#endif
  // A coefficient of 1 keeps the taps whole numbers: with a gain of 20 / 400
  // many products then land on a half in double.
  for (float coefficient : {0.908553f, 1.0f}) {
    for (int channels : {1, 2, 5}) {
      for (uint8_t bits : {uint8_t(16), uint8_t(24)}) {
        std::vector<uint8_t> a = Noise(4000, bits, false, channels, 11);
        std::vector<uint8_t> b = a;
        double gain[10] = {2.5, 20 / 400.0, 25, 1, 3, 4, 5, 6, 7, 8};
        // The rows are low, band and high, with one column per channel. Each build has its own
        // set, so both start from zero.
        float stateA[3][10] = {}, stateB[3][10] = {};
        enhancer::TFilterJob job{
            a.data(), 4000,        bits, false,     static_cast<uint8_t>(channels),
            true,     coefficient, gain, stateA[0], stateA[1],
            stateA[2]};
        enhancer::FilterBlockPlain(job);
        job.block = b.data();
        // The state pointers must move along with the block. Otherwise the second build would
        // continue from where the first one ended and the outputs would differ.
        job.low = stateB[0], job.band = stateB[1], job.high = stateB[2];
        enhancer::FilterBlockFma(job);
        EXPECT_EQ(a, b) << channels << " channels " << int(bits) << " bits, coefficient "
                        << coefficient;
        // Comparing bytes also tells 0 from -0, and it catches a state difference too small to
        // have changed the rounded output.
        EXPECT_EQ(std::memcmp(stateA, stateB, sizeof stateA), 0);
      }
    }
  }
}

}  // namespace
