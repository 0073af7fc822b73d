// The format record, the time conversions and the converter's type codes.
#include <gtest/gtest.h>

#include "input/ReaderChain.h"
#include "input/WaveFormat.h"

namespace tvx {
namespace {

TEST(MakeWaveFormat, FillsTheRecord) {
  const WAVEFORMATEX cd = MakeWaveFormat(1, 44100, 2, 16);
  EXPECT_EQ(cd.wFormatTag, 1);
  EXPECT_EQ(cd.nChannels, 2);
  EXPECT_EQ(cd.nSamplesPerSec, 44100u);
  EXPECT_EQ(cd.wBitsPerSample, 16);
  // Channels times bytes per sample: 2 * 16 / 8 = 4, and the byte rate is that times the sample
  // rate, 44100 * 4 = 176,400.
  EXPECT_EQ(cd.nBlockAlign, 4);
  EXPECT_EQ(cd.nAvgBytesPerSec, 176'400u);
  EXPECT_EQ(cd.cbSize, 0);

  const WAVEFORMATEX low = MakeWaveFormat(1, 22050, 1, 8);
  EXPECT_EQ(low.nBlockAlign, 1);
  EXPECT_EQ(low.nAvgBytesPerSec, 22'050u);
  EXPECT_EQ(low.cbSize, 0);

  const WAVEFORMATEX flt = MakeWaveFormat(3, 48000, 2, 32);
  EXPECT_EQ(flt.wFormatTag, 3);
  EXPECT_EQ(flt.nBlockAlign, 8);
  EXPECT_EQ(flt.nAvgBytesPerSec, 384'000u);
  // Widths that are not whole bytes count whole bytes only.
  EXPECT_EQ(MakeWaveFormat(1, 8000, 2, 12).nBlockAlign, 2);
}

// The round trip can be exact because a unit is much finer than a frame: even at 192 kHz a frame
// spans about 52 units, so rounding to a whole unit moves the time by far less than half a frame.
TEST(ReaderTime, FramesAndUnitsRoundTripAtEveryRate) {
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
    // At 2^40 frames, the plain product with the 10,000,000 units of a second no longer fits in
    // int64_t, though the result does.
    for (int64_t frames :
         {int64_t(0), int64_t(1), int64_t(2), int64_t(441), int64_t(54'443), int64_t(1) << 40}) {
      EXPECT_EQ(UnitsToFrames(FramesToUnits(frames, rate), rate), frames) << rate << " " << frames;
    }
  }
  EXPECT_EQ(FramesToUnits(44'100, 44100), kUnitsPerSecond);
  EXPECT_EQ(FramesToUnits(1, 44100), 227);              // 226.76 rounds up
  EXPECT_EQ(UnitsToFrames(12'345'678, 44100), 54'444);  // 54,444.44 to the nearest frame
  // Negative times convert symmetrically; clamping to the start is not done here.
  EXPECT_EQ(UnitsToFrames(-kUnitsPerSecond, 8000), -8000);
  // A zero rate yields 0 instead of a division by zero.
  EXPECT_EQ(FramesToUnits(10, 0), 0);
  EXPECT_EQ(FramesToUnits(INT64_MAX, 8000), INT64_MAX);  // saturates, no overflow
}

TEST(SampleTypeCode, MapsWidthAndTag) {
  struct TCase {
    uint16_t tag, bits;
    int32_t code;
  };
  // Width alone does not decide: 32 bits give 8 under tag 1 but 16 under tags 3 and 0xFFFE.
  // Unsupported pairs give -1.
  for (const TCase c : {TCase{1, 8, 1}, TCase{1, 16, 2}, TCase{1, 24, 4}, TCase{1, 32, 8},
                        TCase{3, 32, 16}, TCase{0xFFFE, 32, 16}, TCase{1, 12, -1}, TCase{1, 64, -1},
                        TCase{3, 64, -1}, TCase{1, 0, -1}}) {
    EXPECT_EQ(SampleTypeCode(MakeWaveFormat(c.tag, 44100, 2, c.bits)), c.code)
        << "tag " << c.tag << ", " << c.bits << " bits";
  }
}

}  // namespace
}  // namespace tvx
