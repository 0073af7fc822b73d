#include "render/SavePipeline.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "input/ReaderChain.h"
#include "input/RefillStep.h"

namespace tvx {

namespace {

// Blocks handed from one stage of a save to the next: a fixed set of slots
// going round from free to filled and back, so that nothing is allocated per
// block once each slot has grown to the largest content it carried. One thread
// fills, one empties. Stop wakes both for good.
class TBlockPipe {
 public:
  // Refills of the reader's converted bytes that travel together, so
  // that the stages meet once per slot rather than once per refill.
  static constexpr size_t kRefillsPerSlot = 8;

  struct TSlot {
    std::vector<uint8_t> data;
    uint32_t refills[kRefillsPerSlot] = {};  // bytes of each refill, in order
    int32_t percents[kRefillsPerSlot] = {};  // of the source read after each refill
    size_t refillCount = 0;
    bool last = false;  // holds the stream's end: nothing follows
  };

  TBlockPipe(size_t slots, size_t reserveBytes) : FSlots(slots) {
    FFree.ring.resize(slots);
    FFull.ring.resize(slots);
    for (size_t i = 0; i < slots; ++i) {
      FSlots[i].data.reserve(reserveBytes);
      FFree.ring[i] = &FSlots[i];
    }
    FFree.count = slots;
  }

  TSlot* Acquire() { return Take(FFree); }
  void Push(TSlot* slot) { Give(FFull, slot); }
  TSlot* Pop() { return Take(FFull); }
  void Release(TSlot* slot) { Give(FFree, slot); }

  void Stop() {
    std::lock_guard lock(FMutex);
    FStopped = true;
    FFree.ready.notify_all();
    FFull.ready.notify_all();
  }

 private:
  struct TRing {
    std::vector<TSlot*> ring;
    size_t head = 0, count = 0;  // count slots from head on
    bool waiting = false;        // its one taker sleeps on ready
    std::condition_variable ready;
  };

  TSlot* Take(TRing& r) {
    std::unique_lock lock(FMutex);
    while (r.count == 0 && !FStopped) {
      r.waiting = true;
      r.ready.wait(lock);
      r.waiting = false;
    }
    if (FStopped) return nullptr;
    TSlot* slot = r.ring[r.head];
    r.head = (r.head + 1) % r.ring.size();
    --r.count;
    return slot;
  }
  void Give(TRing& r, TSlot* slot) {
    std::lock_guard lock(FMutex);
    r.ring[(r.head + r.count) % r.ring.size()] = slot;
    ++r.count;
    if (r.waiting) r.ready.notify_one();
  }

  std::mutex FMutex;
  std::vector<TSlot> FSlots;
  TRing FFree, FFull;
  bool FStopped = false;
};

// Slots in flight between two stages.
constexpr size_t kPipeSlots = 4;

}  // namespace

bool RunSavePipeline(TBufferedReader& reader, const std::function<int32_t()>& percent,
                     const TWriteRefill& write) {
  // Three stages, each on its own thread, so that decoding, the engine and the
  // encoder work at once: this thread writes, the decode thread reads the
  // converted stream, the process thread runs the hook over each block. The
  // stages see the blocks a ReadProcessed loop would see, in the same order.
  constexpr uint32_t kRefillBytes = TBufferedReader::kRefillBytes;
  const TProcessBlockEvent hook = reader.OnProcessBlock;
  TBlockPipe converted(kPipeSlots, TBlockPipe::kRefillsPerSlot * kRefillBytes);
  TBlockPipe processed(kPipeSlots, 2 * TBlockPipe::kRefillsPerSlot * kRefillBytes);
  std::mutex errorMutex;
  std::exception_ptr stageError;
  auto keepError = [&] {
    std::lock_guard lock(errorMutex);
    if (!stageError) stageError = std::current_exception();
  };

  // A stage that fails passes what it holds on as the stream's end, so that
  // everything read before the failure is still written; the error is raised
  // once the writing has ended.
  std::thread decoder([&] {
    TBlockPipe::TSlot* slot = nullptr;
    try {
      for (bool last = false; !last;) {
        slot = converted.Acquire();
        if (!slot) return;
        slot->data.resize(TBlockPipe::kRefillsPerSlot * kRefillBytes);  // within its capacity
        slot->refillCount = 0;
        for (size_t at = 0; slot->refillCount < TBlockPipe::kRefillsPerSlot && !last;
             at += kRefillBytes) {
          const uint32_t n = reader.ReadSection(slot->data.data() + at, kRefillBytes);
          slot->percents[slot->refillCount] = percent();
          slot->refills[slot->refillCount++] = n;
          last = n == 0;
        }
        slot->last = last;
        converted.Push(std::exchange(slot, nullptr));
      }
    } catch (...) {
      keepError();
      if (!slot) return converted.Stop();
      slot->last = true;
      converted.Push(slot);
    }
  });
  std::thread processor([&] {
    TBlockPipe::TSlot* out = nullptr;
    try {
      // The hook may rewrite its block up to the reader's block capacity.
      auto block = std::make_unique<uint8_t[]>(TConvertReader::kBufferBytes);
      for (bool last = false; !last;) {
        TBlockPipe::TSlot* in = converted.Pop();
        if (!in) return processed.Stop();  // stopped: so is the writing
        out = processed.Acquire();
        if (!out) return;
        out->data.clear();
        out->refillCount = 0;
        out->last = last = in->last;
        for (size_t i = 0, at = 0; i < in->refillCount; at += kRefillBytes, ++i) {
          const uint32_t got = in->refills[i];
          std::memcpy(block.get(), in->data.data() + at, got);
          uint32_t n = RefillStep(hook, block.get(), got);
          uint32_t total = n;
          out->data.insert(out->data.end(), block.get(), block.get() + n);
          // After the converted stream's end the hook flushes until a refill
          // yields nothing; that tail belongs to the last refill.
          while (got == 0 && n > 0) {
            n = RefillStep(hook, block.get(), 0);
            out->data.insert(out->data.end(), block.get(), block.get() + n);
            total += n;
          }
          out->refills[i] = total;
          out->percents[i] = in->percents[i];
          out->refillCount = i + 1;
        }
        converted.Release(in);
        processed.Push(std::exchange(out, nullptr));
      }
    } catch (...) {
      keepError();
      converted.Stop();  // the decoder reads no further
      if (!out) return processed.Stop();
      out->last = true;
      processed.Push(out);
    }
  });
  // Each refill is written on its own, as a ReadProcessed loop would.
  bool stopped = false;  // by write
  auto drain = [&] {
    for (;;) {
      TBlockPipe::TSlot* slot = processed.Pop();
      if (!slot) return;  // a stage failed
      for (size_t i = 0, at = 0; i < slot->refillCount; at += slot->refills[i], ++i) {
        const bool end = slot->last && i + 1 == slot->refillCount;
        if (!write(slot->data.data() + at, slot->refills[i], slot->percents[i], end)) {
          stopped = true;
          return;
        }
      }
      const bool last = slot->last;
      processed.Release(slot);
      if (last) return;
    }
  };
  {
    // However the writing ends, the stages stop and are waited for before the
    // reader is touched again.
    struct TJoin {
      TBlockPipe& a;
      TBlockPipe& b;
      std::thread& t1;
      std::thread& t2;
      ~TJoin() {
        a.Stop();
        b.Stop();
        t1.join();
        t2.join();
      }
    } join{converted, processed, decoder, processor};
    drain();
  }
  if (stageError && !stopped) std::rethrow_exception(stageError);
  return !stopped;
}

}  // namespace tvx
