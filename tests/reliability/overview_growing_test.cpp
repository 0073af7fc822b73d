// The waveform overview read while it grows, as the Song window reads it
// from the UI thread: every bucket counted ready already holds its final
// values, the count only grows, and dropping the overview in the middle
// (another song opened) stops its worker. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "input/KeptSource.h"
#include "input/WaveOverview.h"
#include "support/Fixtures.h"

namespace tvx {
namespace {

using test::TTempDir;

TEST(OverviewGrowing, BucketsCountedReadyNeverChange) {
  TTempDir dir;
  const std::string path = dir.File("long.wav");
  test::WriteWav16(path, 44100, 2, test::Tone16(44100, 2, 90.0, 220.0));
  // The name goes at once: the worker reads the kept descriptor.
  auto source = TKeptSource::Open(path);
  TWaveOverview overview(source);
  std::filesystem::remove(path);

  struct TSeen {
    int16_t max0, min1;
  };
  std::vector<TSeen> seen;
  size_t last = 0;
  while (overview.State() == TWaveOverview::osRunning || seen.size() < overview.ReadyBuckets()) {
    const size_t ready = overview.ReadyBuckets();
    ASSERT_GE(ready, last);
    last = ready;
    for (size_t i = seen.size(); i < ready; ++i)
      seen.push_back({overview.Bucket(i).max[0], overview.Bucket(i).min[1]});
    if (ready > 0) (void)overview.Column(0, overview.BucketMs() * static_cast<double>(ready));
  }
  ASSERT_EQ(overview.State(), TWaveOverview::osDone) << overview.Error();
  ASSERT_EQ(seen.size(), overview.ReadyBuckets());
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].max0, overview.Bucket(i).max[0]) << i;
    ASSERT_EQ(seen[i].min1, overview.Bucket(i).min[1]) << i;
  }
}

TEST(OverviewGrowing, DroppedInTheMiddleStopsItsWorker) {
  TTempDir dir;
  const std::string path = dir.File("long.wav");
  test::WriteWav16(path, 44100, 2, test::Tone16(44100, 2, 120.0, 220.0));
  for (int round = 0; round < 5; ++round) {
    auto overview = std::make_unique<TWaveOverview>(TKeptSource::Open(path));
    while (overview->ReadyBuckets() < 10u * static_cast<size_t>(round) &&
           overview->State() == TWaveOverview::osRunning) {
    }
    overview.reset();
  }
}

}  // namespace
}  // namespace tvx
