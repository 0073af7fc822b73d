// The whole song's waveform in small buckets (minimum, maximum and RMS of
// each channel, or of the one channel of a mono file), computed on a thread of
// its own over a reader of its own while the song plays. Made and dropped on
// the UI thread when a song opens and goes; any thread may read the buckets
// that are ready while the rest is still being computed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tvx {

class TConvertReader;
class TKeptSource;

// One bucket: per channel the extremes and the RMS of its 16-bit samples.
// Channel 1 repeats channel 0 for a mono file. 12 bytes.
struct TOverviewBucket {
  int16_t min[2];
  int16_t max[2];
  uint16_t rms[2];
};

// Several buckets folded into one column: the extremes of their extremes and
// the RMS over all their samples.
struct TOverviewColumn {
  int16_t min[2] = {0, 0};
  int16_t max[2] = {0, 0};
  uint16_t rms[2] = {0, 0};
  bool empty = true;  // no bucket ready in the column's stretch
};

class TWaveOverview {
 public:
  // The time one bucket covers (rounded to whole frames of the file's rate):
  // 40 buckets a second, 12 bytes each, is 1.7 MB for an hour.
  static constexpr double kBucketSeconds = 0.025;

  enum TState : int { osRunning, osDone, osFailed, osCancelled };

  // Starts at once: the worker opens a reader for the source's name (the
  // decoders open it through the kept descriptor, input/KeptSource.h) and
  // reads it to the end; the kept source is held until the worker ends.
  explicit TWaveOverview(std::shared_ptr<TKeptSource> source);
  // Over a reader made elsewhere (a test's or a benchmark's), taken over;
  // read from its start.
  explicit TWaveOverview(std::unique_ptr<TConvertReader> reader);
  // Cancels and joins the worker.
  ~TWaveOverview();
  TWaveOverview(const TWaveOverview&) = delete;
  TWaveOverview& operator=(const TWaveOverview&) = delete;

  // Blocks until the worker has ended; for tests, benchmarks and the CLI.
  void Wait();
  void Cancel() { FCancel.store(true, std::memory_order_relaxed); }

  // Any thread. Buckets [0, ReadyBuckets()) may be read; the format fields
  // are valid once Started().
  bool Started() const { return FStarted.load(std::memory_order_acquire); }
  size_t ReadyBuckets() const { return FReady.load(std::memory_order_acquire); }
  TState State() const { return static_cast<TState>(FState.load(std::memory_order_acquire)); }
  // The failure's message once State() is osFailed.
  const std::string& Error() const { return FError; }
  int32_t Channels() const { return FChannels; }
  int32_t Rate() const { return FRate; }
  int32_t BucketFrames() const { return FBucketFrames; }
  // ms of the file's time line per bucket.
  double BucketMs() const {
    return FRate > 0 ? 1000.0 * FBucketFrames / FRate : kBucketSeconds * 1000.0;
  }
  // The largest magnitude of any sample in the ready buckets (0 ... 32768).
  int32_t Peak() const { return FPeak.load(std::memory_order_acquire); }
  const TOverviewBucket& Bucket(size_t index) const {
    return FChunks[index / kChunkBuckets][index % kChunkBuckets];
  }

  // The column over [fromMs, toMs) of the file: every ready bucket that starts
  // inside, or the one bucket that holds fromMs when the stretch is narrower
  // than a bucket.
  TOverviewColumn Column(double fromMs, double toMs) const;

  // Bytes held for the buckets (whole chunks of them, as they are made).
  size_t MemoryBytes() const;

  // Buckets are kept in chunks made as the worker needs them, so that none
  // ever moves under a reader: 4,096 buckets (102 s) a chunk, at most 4,096
  // chunks (116 hours); the rest of a longer file is left out.
  static constexpr size_t kChunkBuckets = 4096;
  static constexpr size_t kMaxChunks = 4096;

 private:
  void Start();
  void Run();
  // Worker thread: opens the reader (the source's, unless given) and takes
  // its format.
  void Prepare();
  // Worker thread: room for bucket index, false past the last chunk.
  bool Reserve(size_t index);

  std::shared_ptr<TKeptSource> FSource;
  // Worker thread only while it runs.
  std::unique_ptr<TConvertReader> FReader;
  // A chunk's pointer is written by the worker before FReady counts a
  // bucket in it, and the chunk's buckets before FReady passes them.
  std::unique_ptr<std::unique_ptr<TOverviewBucket[]>[]> FChunks;
  std::atomic<size_t> FChunkCount{0};
  // Written by the worker before FStarted is set, read-only afterwards.
  int32_t FChannels = 0;
  int32_t FRate = 0;
  int32_t FBucketFrames = 1;
  std::string FError;  // written before FState turns osFailed

  // Shared with readers on any thread: atomics only.
  std::atomic<bool> FStarted{false};
  std::atomic<size_t> FReady{0};
  std::atomic<int32_t> FPeak{0};
  std::atomic<int> FState{osRunning};
  std::atomic<bool> FCancel{false};
  std::thread FThread;
};

}  // namespace tvx
