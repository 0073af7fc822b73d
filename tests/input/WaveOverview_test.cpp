// The overview against a direct computation of each bucket over the samples
// written to the file; a file the readers refuse ends it as failed.
#include "input/WaveOverview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "support/Fixtures.h"

namespace tvx::test {
namespace {

// A tone under a pseudo-random crackle with a loud click here and there, so
// that each bucket's extremes sit on single samples and differ per channel.
std::vector<int16_t> Material(uint32_t rate, uint16_t channels, int32_t frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  uint32_t noise = 99;
  for (int32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      double v = 9000.0 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * f / rate) +
                 static_cast<int32_t>(noise >> 20) - 2048;
      if (noise % 997 == 0) v = (noise & 1) ? 32767.0 : -32768.0;
      s[static_cast<size_t>(f) * channels + c] =
          static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  return s;
}

struct TCase {
  uint32_t rate;
  uint16_t channels;
  double seconds;
};

class WaveOverviewTest : public ::testing::TestWithParam<TCase> {};

TEST_P(WaveOverviewTest, BucketsEqualADirectComputation) {
  const TCase c = GetParam();
  TTempDir dir;
  const std::string path = dir.File("tone.wav");
  const int32_t frames = static_cast<int32_t>(std::lround(c.rate * c.seconds));
  const std::vector<int16_t> s = Material(c.rate, c.channels, frames);
  WriteWav16(path, c.rate, c.channels, s);

  TWaveOverview overview(TKeptSource::Open(path));
  overview.Wait();
  ASSERT_EQ(overview.State(), TWaveOverview::osDone) << overview.Error();
  ASSERT_EQ(overview.Rate(), static_cast<int32_t>(c.rate));
  const int32_t per = overview.BucketFrames();
  EXPECT_EQ(per, static_cast<int32_t>(std::lround(c.rate * TWaveOverview::kBucketSeconds)));
  int32_t peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
  EXPECT_EQ(overview.Peak(), peak);
  // The last bucket holds what is left.
  ASSERT_EQ(overview.ReadyBuckets(), static_cast<size_t>((frames + per - 1) / per));
  for (size_t b = 0; b < overview.ReadyBuckets(); ++b) {
    const int32_t from = static_cast<int32_t>(b) * per;
    const int32_t to = std::min(frames, from + per);
    for (int ch = 0; ch < 2; ++ch) {
      const int src = c.channels == 1 ? 0 : ch;
      int16_t lo = 32767, hi = -32768;
      double sq = 0.0;
      for (int32_t f = from; f < to; ++f) {
        const int16_t v = s[static_cast<size_t>(f) * c.channels + src];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sq += static_cast<double>(v) * v;
      }
      const TOverviewBucket& got = overview.Bucket(b);
      ASSERT_EQ(got.min[ch], lo) << "bucket " << b << " channel " << ch;
      ASSERT_EQ(got.max[ch], hi) << "bucket " << b << " channel " << ch;
      ASSERT_NEAR(got.rms[ch], std::sqrt(sq / (to - from)), 0.5) << "bucket " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaveOverviewTest,
                         ::testing::Values(TCase{44100, 2, 3.3}, TCase{48000, 1, 2.0},
                                           TCase{22050, 2, 0.01}, TCase{8000, 2, 130.0}));

TEST(WaveOverview, ColumnsFoldTheirBuckets) {
  TTempDir dir;
  const std::string path = dir.File("c.wav");
  const std::vector<int16_t> s = Material(44100, 2, 44100);
  WriteWav16(path, 44100, 2, s);
  TWaveOverview overview(std::make_unique<TConvertReader>(path));
  overview.Wait();
  ASSERT_EQ(overview.State(), TWaveOverview::osDone);
  const double bucketMs = overview.BucketMs();
  // A column over buckets 4..9 takes their extremes.
  const TOverviewColumn col = overview.Column(4 * bucketMs, 10 * bucketMs);
  ASSERT_FALSE(col.empty);
  for (int ch = 0; ch < 2; ++ch) {
    int16_t lo = 32767, hi = -32768;
    for (size_t b = 4; b < 10; ++b) {
      lo = std::min(lo, overview.Bucket(b).min[ch]);
      hi = std::max(hi, overview.Bucket(b).max[ch]);
    }
    EXPECT_EQ(col.min[ch], lo);
    EXPECT_EQ(col.max[ch], hi);
  }
  // Narrower than a bucket: the bucket under it, at any zoom.
  const TOverviewColumn thin = overview.Column(7.3 * bucketMs, 7.4 * bucketMs);
  EXPECT_EQ(thin.max[0], overview.Bucket(7).max[0]);
  EXPECT_EQ(thin.min[1], overview.Bucket(7).min[1]);
  // Past the end: nothing.
  EXPECT_TRUE(overview.Column(5000.0, 6000.0).empty);
  // Memory is whole chunks: far under 2 MB for an hour at this rate.
  EXPECT_EQ(overview.MemoryBytes(), TWaveOverview::kChunkBuckets * sizeof(TOverviewBucket));
}

TEST(WaveOverview, AFileTheReadersRefuseEndsAsFailed) {
  TTempDir dir;
  const std::string path = dir.File("not-audio.wav");
  const std::string junk = "this is no audio at all";
  WriteFile(path, junk.data(), junk.size());
  TWaveOverview overview(TKeptSource::Open(path));
  overview.Wait();
  EXPECT_EQ(overview.State(), TWaveOverview::osFailed);
  EXPECT_FALSE(overview.Error().empty());
  EXPECT_EQ(overview.ReadyBuckets(), 0u);
}

}  // namespace
}  // namespace tvx::test
