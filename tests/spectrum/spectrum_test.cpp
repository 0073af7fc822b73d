// TDCSpectrum: which frames it reads and how it counts them, each format's
// scale, the mix and its truncation, the range mapping, the separate rows, the
// calls that do not fire, and the whole analysis against a direct
// double-precision computation for every window.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/dspUtils.h"
#include "spectrum/SpectrumAnalyser.h"
#include "support/AllocationCount.h"
#include "support/Fixtures.h"

namespace {

using namespace tvx;

// The last event received. The two counts start at -1, so an event that reports 0 points can be
// told from none at all.
struct TEvent {
  int calls = 0;
  PVisualBuffer data = nullptr;
  int32_t minY = 0, maxY = 0, numSamples = -1, channels = -1;
};

// An analyser that records its events; pre-emphasis off and a linear mapping
// unless a test says otherwise, so that entries read back as magnitudes.
struct TRig {
  // The callback captures this, so a rig must stay where it was built; a copy would still record
  // into the first one.
  TDCSpectrum spectrum;
  TEvent event;
  TRig() {
    spectrum.PreEmphesisEnabled = false;
    spectrum.Logarithmic = false;
    spectrum.SetMinY(0);
    // 700000 is the full scale of the range mapping, so with a linear mapping from 0 an entry is
    // the magnitude times the size's factor, less 50000.
    spectrum.SetMaxY(700000);
    spectrum.OnSpectrumData = [this](const TDCSpectrum&, PVisualBuffer data, int32_t minY,
                                     int32_t maxY, int32_t numSamples, int32_t channels) {
      ++event.calls;
      // Replaces the whole record but carries the count over, which has just been raised.
      event = {event.calls, data, minY, maxY, numSamples, channels};
    };
  }
  void Process(const std::vector<int16_t>& samples, uint8_t channels) {
    // The analyser takes a size in bytes, so the number of 16-bit samples is doubled.
    spectrum.Process(samples.data(), static_cast<int32_t>(samples.size() * 2), 16, channels, false);
  }
  const int32_t* Row(int r) const { return RowOf(*spectrum.Data(), r); }
};

bool AllEqual(const int32_t* row, int count, int32_t value) {
  for (int k = 0; k < count; ++k)
    if (row[k] != value) return false;
  return true;
}

// The count is the frames divided by SampleSkip + 1: 1102 div 3 = 367, and the last frame read is
// 2 * 366 = 732. Frame 1 falls in a gap and 734 lies past the last point, so an impulse there must
// leave the result at 0.
TEST(Spectrum, ThePlayersRequestAnalysesEveryOtherFrameOfTheFirstThird) {
  // 1102 frames, SampleSkip 2: 367 points from frames 0, 2, ..., 732.
  for (const auto& [frame, seen] :
       std::vector<std::pair<int, bool>>{{0, true}, {732, true}, {1, false}, {734, false}}) {
    TRig rig;
    rig.spectrum.SetSampleSkip(2);
    std::vector<int16_t> block(1102 * 2, 0);
    // Both channels get the value, so their mean is 30000 as well.
    block[2 * frame] = block[2 * frame + 1] = 30000;
    rig.Process(block, 2);
    EXPECT_EQ(rig.event.calls, 1);
    EXPECT_EQ(rig.event.numSamples, 367);
    EXPECT_EQ(rig.event.channels, 1);
    // One impulse: every bin has its magnitude, 30000 * 2.4 - 50000.
    EXPECT_TRUE(AllEqual(rig.Row(0), 512, seen ? 22000 : 0)) << "frame " << frame;
  }
}

TEST(Spectrum, SilenceGivesMinYEverywhere) {
  TRig rig;
  rig.spectrum.SetMinY(7);
  rig.spectrum.SetMaxY(71);
  // Both options are switched on because neither may lift silence off the lower bound.
  rig.spectrum.Logarithmic = true;
  rig.spectrum.PreEmphesisEnabled = true;
  rig.Process(std::vector<int16_t>(2204, 0), 2);
  EXPECT_TRUE(AllEqual(rig.Row(0), 512, 7));
  EXPECT_EQ(rig.event.minY, 7);
  EXPECT_EQ(rig.event.maxY, 71);
}

TEST(Spectrum, TheMixTruncatesTowardZero) {
  TRig rig;
  std::vector<int16_t> block;
  // The mean of 1000 and -1001 is -0.5, which must become 0. Rounding down would give -1 and show
  // up in bin 0.
  for (int i = 0; i < 100; ++i) block.insert(block.end(), {1000, -1001});
  rig.Process(block, 2);
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(rig.spectrum.FFT().Data()[k].re, 0.0f) << k;
  // Two stereo frames make one point with a skip of 1, so the second frame is there just to reach
  // that count.
  block.assign({-1001, 0, 0, 0});  // -500.5 becomes -500
  rig.Process(block, 2);
  EXPECT_EQ(rig.spectrum.FFT().Data()[0].re, -500.0f);
}

// One element in frame 0 of a mono block: every bin of the transform is its
// value on the 16-bit scale.
TEST(Spectrum, EachFormatIsBroughtToTheSixteenBitScale) {
  // The narrowing truncates toward zero, which the negative rows show: -255 or smaller steps
  // vanish, so 24-bit -1 becomes 0 where a plain shift would give -1. Floats are scaled by 32767
  // and a tie goes to the even number: 0.5 gives 16383.5 and so 16384.
  const struct {
    const char* what;
    uint8_t bits;
    bool isFloat;
    std::vector<uint8_t> element, silence;
    float value;
  } cases[] = {
      {"8-bit 255", 8, false, {255}, {128}, 32512},
      {"8-bit 128", 8, false, {128}, {128}, 0},
      {"8-bit 0", 8, false, {0}, {128}, -32768},
      {"16-bit", 16, false, {0xFB, 0xFF}, {0, 0}, -5},
      {"24-bit -1", 24, false, {0xFF, 0xFF, 0xFF}, {0, 0, 0}, 0},
      {"24-bit -256", 24, false, {0x00, 0xFF, 0xFF}, {0, 0, 0}, -1},
      {"24-bit top", 24, false, {0xFF, 0xFF, 0x7F}, {0, 0, 0}, 32767},
      {"24-bit bottom", 24, false, {0x00, 0x00, 0x80}, {0, 0, 0}, -32768},
      {"32-bit -65537", 32, false, test::Bytes32(-65537), test::Bytes32(0), -1},
      {"32-bit -65535", 32, false, test::Bytes32(-65535), test::Bytes32(0), 0},
      {"32-bit bottom", 32, false, test::Bytes32(std::numeric_limits<int32_t>::min()),
       test::Bytes32(0), -32768},
      {"float 0.5, a tie", 32, true, test::Bytes32(0.5f), test::Bytes32(0), 16384},
      {"float -1", 32, true, test::Bytes32(-1.0f), test::Bytes32(0), -32767},
      {"float NaN", 32, true, test::Bytes32(std::numeric_limits<float>::quiet_NaN()),
       test::Bytes32(0), 0},
      {"float infinity is held", 32, true, test::Bytes32(std::numeric_limits<float>::infinity()),
       test::Bytes32(0), 2147483647.0f},
  };
  for (const auto& c : cases) {
    TRig rig;
    std::vector<uint8_t> block = c.element;
    // Three silent elements bring the block to four frames and so to two points. Silence in 8-bit
    // audio is 128, which is why each row brings its own.
    for (int i = 0; i < 3; ++i) block.insert(block.end(), c.silence.begin(), c.silence.end());
    rig.spectrum.Process(block.data(), static_cast<int32_t>(block.size()), c.bits, 1, c.isFloat);
    EXPECT_EQ(rig.event.numSamples, 2) << c.what;
    EXPECT_EQ(rig.spectrum.FFT().Data()[0].re, c.value) << c.what;
    // An impulse at the first point has the same value in each bin, so a second bin shows that the
    // other point really was silent.
    EXPECT_EQ(rig.spectrum.FFT().Data()[7].re, c.value) << c.what;
  }
}

// A DC run of `points` points of `value`: bin 0 has magnitude points * value.
TEST(Spectrum, RangeMappingPerSize) {
  const struct {
    TDCFFTSize size;
    int16_t value;
    int points;
    bool logarithmic;
    int32_t minY, maxY, expected;
  } cases[] = {
      {fts1024, 31250, 10, false, 0, 71, 71},  // 312500 * 2.4 - 50000 = 700000: the top
      {fts1024, 31250, 10, true, 0, 71, 71},   // both mappings meet at the top
      {fts1024, 31250, 10, false, 10, 81, 81},  {fts1024, 31250, 3, false, 0, 71, 18},  // 17.75
      {fts1024, 31250, 3, true, 0, 71, 36},      // sqrt(71 * 17.75) = 35.5, to even
      {fts1024, 20000, 1, true, 0, 71, 0},       // 48000 - 50000 < 0
      {fts8192, 30000, 25, false, 0, 71, 71},    // factor 1.0
      {fts2, 30000, 1, false, 0, 71, 28},        // factor 11: 71 * 280000 / 700000 = 28.4
      {fts1024, 32767, 100, false, 0, 71, 793},  // no upper clamp
  };
  // The linear result is MinY + (MaxY - MinY) * s / 700000, where s is the scaled magnitude less
  // 50000 and not below 0. For three points of 31250, s is 93750 * 2.4 - 50000 = 175000, a quarter
  // of the scale, so 71 gives 17.75. The logarithmic mapping takes the root of that value times
  // the range.
  for (const auto& c : cases) {
    TRig rig;
    rig.spectrum.SetFFTSize(c.size);
    rig.spectrum.Logarithmic = c.logarithmic;
    rig.spectrum.SetMinY(c.minY);
    rig.spectrum.SetMaxY(c.maxY);
    // Twice as many frames as points, because a skip of 1 uses every other frame.
    rig.Process(std::vector<int16_t>(2 * c.points, c.value), 1);
    EXPECT_EQ(rig.Row(0)[0], c.expected) << c.value << " x " << c.points;
  }
}

TEST(Spectrum, TwelveChannelsSeparateFillTenRows) {
  std::vector<int16_t> block(12 * 4, 0);
  // Just the first of the four frames holds values, so each channel is an impulse and fills its
  // row evenly: channel 3 has 26500 * 2.4 - 50000 = 13600, which is 10000 + 1200 * 3.
  for (int c = 0; c < 12; ++c) block[c] = static_cast<int16_t>(25000 + 500 * c);
  TRig rig;
  rig.spectrum.MixChannels = false;
  rig.Process(block, 12);
  EXPECT_EQ(rig.event.channels, 10);
  for (int r = 0; r < 10; ++r)
    EXPECT_TRUE(AllEqual(rig.Row(r), 512, 10000 + 1200 * r)) << "row " << r;

  // Mixed, the two channels beyond the tenth are neither summed nor counted:
  // (25000 + ... + 29500) div 10 = 27250.
  TRig mixed;
  mixed.Process(block, 12);
  EXPECT_EQ(mixed.event.channels, 1);
  // 27250 * 2.4 - 50000 = 15400. Dividing the same sum by 12 would give 22708 and an entry of
  // 4499.
  EXPECT_TRUE(AllEqual(mixed.Row(0), 512, 15400));
  // The mix goes to row 0 and leaves the next row at zero.
  EXPECT_TRUE(AllEqual(mixed.Row(1), 512, 0));
}

TEST(Spectrum, SampleSkipIsHeldToOneAndAbove) {
  TDCSpectrum spectrum;
  EXPECT_EQ(spectrum.GetSampleSkip(), 1);
  spectrum.SetSampleSkip(0);
  EXPECT_EQ(spectrum.GetSampleSkip(), 1);
  spectrum.SetSampleSkip(255);
  EXPECT_EQ(spectrum.GetSampleSkip(), 255);
}

TEST(Spectrum, DefaultsAndClear) {
  TDCSpectrum spectrum;
  EXPECT_EQ(spectrum.GetFFTSize(), fts1024);
  // TDCFFT starts with Scale on, so the analyser has turned it off for its own transform.
  EXPECT_FALSE(spectrum.FFT().Scale);
  EXPECT_TRUE(spectrum.Logarithmic && spectrum.MixChannels && spectrum.PreEmphesisEnabled);
  EXPECT_EQ(spectrum.PreEmphesis, 90);
  EXPECT_EQ(spectrum.GetMaxY(), 100);
  TRig rig;
  rig.Process(std::vector<int16_t>(40, 30000), 1);
  ASSERT_NE(rig.Row(0)[0], 0);
  rig.spectrum.Clear();
  // Still the one call from Process: Clear empties the rows without firing the event.
  EXPECT_EQ(rig.event.calls, 1);
  for (const auto& row : *rig.spectrum.Data()) ASSERT_TRUE(AllEqual(row.data(), kVisualPoints, 0));
}

TEST(Spectrum, CallsThatCannotBeReadDoNotFireAndLeaveTheResult) {
  TRig rig;
  std::vector<int16_t> block(400, 30000);
  rig.Process(block, 2);
  // A copy, since the rig's rows are rewritten in place by later calls.
  const std::vector<int32_t> before(rig.Row(0), rig.Row(0) + 512);
  // Each row spoils one argument: the pointer, the size, the channels or the bits. 12 bits are
  // refused although they lie between accepted widths.
  const struct {
    bool null;
    int32_t size;
    uint8_t bits, channels;
  } cases[] = {{true, 800, 16, 2},  {false, 0, 16, 2},  {false, -4, 16, 2},  {false, 800, 0, 2},
               {false, 800, 16, 0}, {false, 800, 4, 2}, {false, 800, 12, 2}, {false, 800, 40, 1}};
  for (const auto& c : cases) {
    rig.spectrum.Process(c.null ? nullptr : block.data(), c.size, c.bits, c.channels, false);
    EXPECT_EQ(rig.event.calls, 1) << c.size << " bytes, " << int(c.bits) << " bits";
  }
  EXPECT_EQ(std::vector<int32_t>(rig.Row(0), rig.Row(0) + 512), before);

  // Less than one point: the transform runs on zeros and the event fires.
  rig.Process({5, 5}, 2);
  EXPECT_EQ(rig.event.calls, 2);
  EXPECT_EQ(rig.event.numSamples, 0);
  EXPECT_TRUE(AllEqual(rig.Row(0), 512, 0));
}

TEST(Spectrum, ASmallerSizeFillsFewerEntriesAndCapsThePoints) {
  TRig rig;
  rig.Process(std::vector<int16_t>(4000, 30000), 1);
  // Half of the 1024 points hold a constant, which leaves the even bins above 0 empty. An odd bin
  // is needed for a value that can be seen to survive.
  const int32_t left = rig.Row(0)[129];
  ASSERT_GT(left, 0);
  rig.spectrum.SetFFTSize(fts256);
  std::vector<int16_t> impulse(4000, 0);
  impulse[0] = 30000;
  rig.Process(impulse, 1);
  // 4000 frames would give 2000 points, but no more than half the transform size is filled: 256 /
  // 2 = 128.
  EXPECT_EQ(rig.event.numSamples, 128);
  EXPECT_TRUE(AllEqual(rig.Row(0), 128, 70000));  // 30000 * 4.0 - 50000
  // Entry 129 lies beyond the 128 that the smaller size writes, so the old value stays until Clear
  // or a larger size replaces it.
  EXPECT_EQ(rig.Row(0)[129], left);
}

TEST(Spectrum, ProcessAllocatesNothing) {
  TRig rig;
  rig.spectrum.WindowMode = wmHanning;
  rig.spectrum.MixChannels = false;
  std::vector<int16_t> block(2204, 1234);
  rig.Process(block, 2);  // the window's values are made on first use, in place
  // The count is taken after the first call and after the block is built, so just the repeated
  // analysis is measured.
  const size_t before = test::AllocationCount();
  for (int i = 0; i < 10; ++i) rig.Process(block, 2);
  EXPECT_EQ(test::AllocationCount(), before);
}

// The analysis done again in double precision with a direct DFT: window over
// all N points, pre-emphasis after it, magnitudes, the range mapping.
std::vector<double> Reference(const std::vector<int16_t>& mono, int points, TWindowMode mode,
                              bool preEmphasis, double a, double factor, double range) {
  const double pi = std::numbers::pi;
  std::vector<double> x(points, 0.0);
  // At most half of the points carry samples and the rest stay zero, but the window still runs
  // over the full length.
  for (size_t n = 0; n < mono.size() && n < size_t(points / 2); ++n) x[n] = mono[n];
  for (int n = 0; n < points; ++n) {
    // h is t moved by half a step and is used by the Blackman-Harris window alone.
    const double t = 2 * pi * n / points, h = 2 * pi * (n + 0.5) / points;
    const double N = points;
    double w = 1;
    switch (mode) {
      case wmHanning:
        w = 0.5 - 0.5 * std::cos(t);
        break;
      case wmBartlett:
        // The two slopes meet evenly although the divisor is N - 1: with 256 points, 127 gives 254
        // / 255 and 128 gives 2 - 256 / 255, which is the same.
        w = n < points / 2 ? 2.0 * n / (N - 1) : 2.0 - 2.0 * n / (N - 1);
        break;
      case wmHamming:
        w = 0.54 - 0.46 * std::cos(t);
        break;
      case wmGaussian:
        w = std::exp(-5 * (2.0 * n - N) * (2.0 * n - N) / (N * N));
        break;
      case wmBlackman:
        w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t);
        break;
      case wmBlackmanHarris:
        w = 0.35875 - 0.48829 * std::cos(h) + 0.14128 * std::cos(2 * h) - 0.01168 * std::cos(3 * h);
        break;
      case wmRectangular:
        break;
    }
    x[n] *= w;
  }
  // Runs downward so that x[n - 1] is still the unfiltered value. Upward, each step would read an
  // already changed neighbour and the filter would feed back on itself. The first point stays as
  // it is.
  if (preEmphasis)
    for (int n = points - 1; n >= 1; --n) x[n] -= a * x[n - 1];
  std::vector<double> entries(points / 2);
  for (int k = 0; k < points / 2; ++k) {
    std::complex<double> sum = 0;
    for (int n = 0; n < points; ++n) sum += x[n] * std::polar(1.0, -2 * pi * k * n / points);
    // The magnitude is rounded to a whole number before the factor and the offset are applied, and
    // what falls below the offset counts as 0.
    const double s = std::max(0.0, std::round(std::abs(sum)) * factor - 50000.0);
    // The logarithmic mapping, with a lower bound of 0. For a range of 1000 and s = 175000 the
    // linear value is 250, and the root of 1000 * 250 is 500.
    entries[k] = std::sqrt(range * (range * s / 700000.0));
  }
  return entries;
}

TEST(Spectrum, MatchesADirectComputationForEveryWindow) {
  std::mt19937 random(17);
  std::vector<int16_t> mono(200);
  // A sine of 20000 with noise of up to 4000 either way stays within 24000, so the 16-bit cast
  // cannot overflow.
  for (size_t n = 0; n < mono.size(); ++n)
    mono[n] = static_cast<int16_t>(20000 * std::sin(n * 0.3) + int(random() % 8001) - 4000);
  for (int mode = wmRectangular; mode <= wmBlackmanHarris; ++mode) {
    for (bool preEmphasis : {false, true}) {
      TRig rig;
      rig.spectrum.SetFFTSize(fts256);
      rig.spectrum.WindowMode = static_cast<TWindowMode>(mode);
      rig.spectrum.PreEmphesisEnabled = preEmphasis;
      // A percentage: 92 here is the 0.92 passed to the reference.
      rig.spectrum.PreEmphesis = 92;
      rig.spectrum.Logarithmic = true;
      rig.spectrum.SetMaxY(1000);
      rig.Process(mono, 1);
      ASSERT_EQ(rig.event.numSamples, 100);
      // The 200 mono samples give 100 points with a skip of 1, so the reference gets just the
      // first 100. 4.0 is the magnitude factor for 256 points.
      const std::vector<double> expected =
          Reference(std::vector<int16_t>(mono.begin(), mono.begin() + 100), 256,
                    static_cast<TWindowMode>(mode), preEmphasis, 0.92, 4.0, 1000);
      for (int k = 0; k < 128; ++k)
        ASSERT_NEAR(rig.Row(0)[k], expected[k], 1.0)
            << "window " << mode << (preEmphasis ? " with" : " without") << " pre-emphasis, bin "
            << k;
    }
  }
}

}  // namespace
