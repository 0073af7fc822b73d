/*
 * Reads a song once from start to end on a worker thread and folds its samples into fixed-length
 * buckets that other threads can draw meanwhile. Run prepares the reader, sums each block into the
 * open bucket and publishes it when full; Column later folds published buckets into one drawn
 * column. The threads share no lock: the worker writes a bucket first and raises FReady with
 * release order afterwards, so a reader must load the count before it touches the buckets below
 * it.
 */
#include "input/WaveOverview.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "input/KeptSource.h"
#include "input/ReaderChain.h"

namespace tvx {

namespace {

// Converted bytes asked for per read: a few refills' worth, so that the
// reader's own block size sets the pace, not this loop.
constexpr uint32_t kReadBytes = 64 * 1024;

// One bucket as it fills: the extremes and the sum of squares per channel.
struct TBucketSum {
  int32_t min[2];
  int32_t max[2];
  double squares[2];
  int32_t frames;
  void Clear() {
    for (int c = 0; c < 2; ++c) {
      // The extremes start reversed, so the first sample replaces both.
      min[c] = std::numeric_limits<int16_t>::max();
      max[c] = std::numeric_limits<int16_t>::min();
      squares[c] = 0.0;
    }
    frames = 0;
  }
  TOverviewBucket Finish(int32_t channels) const {
    TOverviewBucket b{};
    for (int c = 0; c < 2; ++c) {
      const int from = channels == 1 ? 0 : c;
      b.min[c] = static_cast<int16_t>(min[from]);
      b.max[c] = static_cast<int16_t>(max[from]);
      const double rms = frames > 0 ? std::sqrt(squares[from] / frames) : 0.0;
      // A bucket of nothing but -32768 has an RMS of 32768, which still fits the unsigned field.
      b.rms[c] = static_cast<uint16_t>(std::min(std::lround(rms), 32768L));
    }
    return b;
  }
};

}  // namespace

TWaveOverview::TWaveOverview(std::shared_ptr<TKeptSource> source) : FSource(std::move(source)) {
  Start();
}

TWaveOverview::TWaveOverview(std::unique_ptr<TConvertReader> reader) : FReader(std::move(reader)) {
  Start();
}

TWaveOverview::~TWaveOverview() {
  // The worker uses this object's members, so it must have ended before they are destroyed.
  // Cancelling first spares reading the rest of the song.
  Cancel();
  Wait();
}

void TWaveOverview::Wait() {
  if (FThread.joinable()) FThread.join();
}

void TWaveOverview::Start() {
  // The table of chunk pointers is made at full size before the thread starts, so it never has to
  // grow while others read it.
  FChunks = std::make_unique<std::unique_ptr<TOverviewBucket[]>[]>(kMaxChunks);
  FThread = std::thread([this] { Run(); });
}

size_t TWaveOverview::MemoryBytes() const {
  return FChunkCount.load(std::memory_order_acquire) * kChunkBuckets * sizeof(TOverviewBucket);
}

void TWaveOverview::Prepare() {
  if (!FReader) {
    if (!FSource) throw std::runtime_error("no source to read");
    FReader = std::make_unique<TConvertReader>(FSource->FileName(), FSource->Path());
  }
  const WAVEFORMATEX& format = FReader->OutputFormat;
  if (format.nChannels == 0 || format.nSamplesPerSec == 0 || format.wBitsPerSample != 16)
    throw std::runtime_error("the stream has no format to draw");
  FChannels = format.nChannels;
  FRate = static_cast<int32_t>(format.nSamplesPerSec);
  // 48000 Hz gives 1200 frames. The floor of 1 matters for rates under 20 Hz, which would round to
  // 0 and leave Run taking no frames into a bucket.
  FBucketFrames = std::max<int32_t>(1, static_cast<int32_t>(std::lround(FRate * kBucketSeconds)));
  FReader->Seek(0);
}

bool TWaveOverview::Reserve(size_t index) {
  const size_t chunk = index / kChunkBuckets;
  if (chunk >= kMaxChunks) return false;
  // Relaxed is enough here, as only the worker changes the count. Indexes arrive one after
  // another, so at most one new chunk is due.
  if (chunk >= FChunkCount.load(std::memory_order_relaxed)) {
    FChunks[chunk] = std::make_unique<TOverviewBucket[]>(kChunkBuckets);
    FChunkCount.store(chunk + 1, std::memory_order_release);
  }
  return true;
}

void TWaveOverview::Run() {
  // Nothing leaves the worker thread: a failure ends the overview where it
  // stands, with what is ready kept.
  try {
    Prepare();
    FStarted.store(true, std::memory_order_release);
    const int32_t channels = FChannels;
    const int32_t frameBytes = channels * 2;
    // Cut down to whole frames: three channels take 6 bytes a frame, so 65536 becomes 65532.
    const uint32_t blockBytes = kReadBytes / frameBytes * frameBytes;
    std::vector<int16_t> block(blockBytes / 2);
    TBucketSum sum;
    sum.Clear();
    size_t ready = 0;
    int32_t peak = 0;
    bool full = false;
    auto publish = [&] {
      if (!Reserve(ready)) {
        full = true;
        return;
      }
      const TOverviewBucket& b = FChunks[ready / kChunkBuckets][ready % kChunkBuckets] =
          sum.Finish(channels);
      for (int c = 0; c < 2; ++c)
        peak = std::max({peak, -static_cast<int32_t>(b.min[c]), static_cast<int32_t>(b.max[c])});
      // The peak is stored before FReady, so whoever sees the new count also sees a peak that
      // covers it.
      FPeak.store(peak, std::memory_order_release);
      ++ready;
      FReady.store(ready, std::memory_order_release);
      sum.Clear();
    };
    const int used = std::min(channels, 2);
    while (!full) {
      // Looked at once per block, so a cancel takes effect after the read in progress. Buckets
      // already published stay readable.
      if (FCancel.load(std::memory_order_relaxed)) {
        FState.store(osCancelled, std::memory_order_release);
        return;
      }
      const uint32_t got = FReader->ReadConverted(block.data(), blockBytes);
      if (got == 0) break;
      const int32_t frames = static_cast<int32_t>(got) / frameBytes;
      const int16_t* p = block.data();
      // A block may close one bucket and open the next: with 1000 of 1200 frames filled, a block
      // of 500 gives 200 to the first and 300 to the second.
      for (int32_t f = 0; f < frames && !full;) {
        // The frames of this block that go into the bucket being filled.
        const int32_t n = std::min(frames - f, FBucketFrames - sum.frames);
        for (int c = 0; c < used; ++c) {
          int32_t lo = sum.min[c], hi = sum.max[c];
          double sq = 0.0;
          // Steps by the full channel count, so channels past the second are passed over.
          const int16_t* s = p + static_cast<ptrdiff_t>(f) * channels + c;
          for (int32_t i = 0; i < n; ++i, s += channels) {
            const int32_t v = *s;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sq += static_cast<double>(v * v);
          }
          sum.min[c] = lo;
          sum.max[c] = hi;
          sum.squares[c] += sq;
        }
        sum.frames += n;
        f += n;
        if (sum.frames == FBucketFrames) publish();
      }
    }
    // The song's end seldom falls on a bucket boundary; this last, shorter bucket takes its RMS
    // over its own frames.
    if (sum.frames > 0 && !full) publish();
    FReader.reset();
    FState.store(osDone, std::memory_order_release);
  } catch (const std::exception& e) {
    // Written before the state's release store, so a thread that sees osFailed can read the
    // message.
    FError = e.what();
    FState.store(osFailed, std::memory_order_release);
  } catch (...) {
    FError = "the overview could not be computed";
    FState.store(osFailed, std::memory_order_release);
  }
}

TOverviewColumn TWaveOverview::Column(double fromMs, double toMs) const {
  TOverviewColumn col;
  // Loaded once, so the whole column works from one count while the worker goes on.
  const size_t ready = ReadyBuckets();
  if (ready == 0 || toMs <= 0.0) return col;
  const double bucketMs = BucketMs();
  // Kept from going negative, as the conversion to an unsigned index below needs.
  const double first = std::max(0.0, fromMs / bucketMs);
  // Rounding up picks buckets that start inside. With 25 ms buckets, 30 to 80 gives buckets 2 and
  // 3; 30 to 40 gives an empty range, and the fallback below takes bucket 1.
  size_t from = static_cast<size_t>(std::ceil(first));
  size_t to = static_cast<size_t>(std::ceil(toMs / bucketMs));
  // Narrower than a bucket: the bucket that holds fromMs.
  if (to <= from) {
    from = static_cast<size_t>(first);
    to = from + 1;
  }
  to = std::min(to, ready);
  if (from >= to) return col;
  int32_t lo[2] = {std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::max()};
  int32_t hi[2] = {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::min()};
  double sq[2] = {0.0, 0.0};
  for (size_t i = from; i < to; ++i) {
    const TOverviewBucket& b = Bucket(i);
    for (int c = 0; c < 2; ++c) {
      lo[c] = std::min<int32_t>(lo[c], b.min[c]);
      hi[c] = std::max<int32_t>(hi[c], b.max[c]);
      // Squares are averaged, not the RMS values themselves: buckets of 0 and 100 give 71, not 50.
      sq[c] += static_cast<double>(b.rms[c]) * b.rms[c];
    }
  }
  const double n = static_cast<double>(to - from);
  for (int c = 0; c < 2; ++c) {
    col.min[c] = static_cast<int16_t>(lo[c]);
    col.max[c] = static_cast<int16_t>(hi[c]);
    col.rms[c] = static_cast<uint16_t>(std::lround(std::sqrt(sq[c] / n)));
  }
  col.empty = false;
  return col;
}

}  // namespace tvx
