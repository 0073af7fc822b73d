#include "render/filesaver.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "core/FrontEnd.h"
#include "input/cbAudioFileRead.h"
#include "render/cdgcompanion.h"
#include "render/maker.h"
#include "render/mp3maker.h"
#include "render/wavmaker.h"

namespace tvx {

namespace fs = std::filesystem;

namespace {

// Blocks handed from one stage of a save to the next: a fixed set of slots
// going round from free to filled and back, so that nothing is allocated per
// block once each slot has grown to the largest content it carried. One thread
// fills, one empties. Stop wakes both for good.
class TBlockPipe {
 public:
  // Refills of the reader's 8,192 converted bytes that travel together, so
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

std::string SizeText(int64_t total, const std::string& decimalSeparator) {
  if (total <= 1'048'576) return std::to_string(total / 1'024) + " Kb";
  std::string sep = decimalSeparator;
  if (sep.empty()) {
    const lconv* lc = std::localeconv();
    sep = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
  }
  // Three significant digits, rounded once: "d.dde+XX" from to_chars, which
  // ignores the locale, so the digits can be taken apart safely.
  const double mb = static_cast<double>(total) / 1'048'576.0;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::scientific, 2);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);  // "154"
  const int exponent = std::stoi(sci.substr(e + 1));

  auto stripZeros = [](std::string& s) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
  };
  std::string text;
  if (exponent >= 0 && exponent < 3) {
    // Fixed while the integer part has at most three digits.
    std::string whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
    std::string fraction = digits.substr(static_cast<size_t>(exponent) + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text = fraction.empty() ? whole : whole + sep + fraction;
  } else {
    std::string fraction = digits.substr(1);
    stripZeros(fraction);
    if (fraction == "0") fraction.clear();
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = digits.substr(0, 1) + (fraction.empty() ? "" : sep + fraction) + ex;
  }
  return text + " Mb";
}

int32_t CombinedTempoPercent(int32_t speedPercent, int32_t tempoPercent) {
  const float s = static_cast<float>(speedPercent + 100);
  const float change =
      static_cast<float>(static_cast<double>(tempoPercent) * s / 100.0 + s - 100.0);
  return static_cast<int32_t>(std::nearbyint(change));
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea);
  const fs::path cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return ca == cb;
}

Tsaver::Tsaver(TBufferedReader& reader, TSaveSettings settings)
    : FReader(reader), FSettings(std::move(settings)) {}

Tsaver::~Tsaver() {
  Cancel();
  if (FThread.joinable()) FThread.join();
}

void Tsaver::Start() {
  FThread = std::thread([this] { Run(); });
}

void Tsaver::Wait() {
  if (FThread.joinable()) FThread.join();
}

void Tsaver::Fail(const std::string& message, const std::string& detail, bool inSource) {
  if (FFailed) return;  // the first failure is the one that explains
  FFailed = true;
  FResult.Error = message;
  FResult.ErrorDetail = detail;
  FResult.ErrorFile = inSource                     ? FSettings.SourceName
                      : FResult.OutputName.empty() ? FTarget
                                                   : FResult.OutputName;
}

bool Tsaver::HandOver(int32_t percent, bool always) {
  std::string text = SizeText(FTotal);
  if (percent == FLastPercent && text == FLastSizeText) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!always && FSettings.ProgressIntervalMs > 0 &&
      now - FLastHandOver < std::chrono::milliseconds(FSettings.ProgressIntervalMs))
    return true;
  FLastHandOver = now;
  FLastPercent = percent;
  FLastSizeText = text;
  if (!OnProgress) return true;
  const TSaveProgress progress{percent, FTotal, std::move(text), FResult.OutputName};
  return UIDispatcher().RunSync([this, &progress] { OnProgress(progress); });
}

int32_t Tsaver::Percent() const {
  if (FSettings.LengthMs <= 0) return 0;
  const int64_t readMs = FReader.GetPosition() / kUnitsPerMs;
  return static_cast<int32_t>(std::clamp<int64_t>(readMs * 100 / FSettings.LengthMs, 0, 100));
}

void Tsaver::Run() {
  std::unique_ptr<Writer> writer;
  try {
    Save(writer);
  } catch (const EAudioReadError& e) {
    Fail(e.what(), {}, true);
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("The save failed.");
  }
  Finish(std::move(writer));
}

void Tsaver::Save(std::unique_ptr<Writer>& writer) {
  const bool mp3 = FSettings.FileKind == 1;
  const std::string target = OutputNameOf(FSettings.TargetName, FSettings.FileKind);
  FTarget = target;
  // Never write over the source or its companion, also not through a link.
  const std::string sourceCdg = FindCdgCompanion(FSettings.SourceName);
  if (SameFile(target, FSettings.SourceName) || (!sourceCdg.empty() && SameFile(target, sourceCdg)))
    return Fail(kOverwriteOriginal);
  // A companion the user did not name is replaced only when the front end
  // asked: refused before anything is written.
  if (!FSettings.ReplaceCompanion) {
    const std::string existing = CompanionToReplace(FSettings.SourceName, target);
    if (!existing.empty()) {
      Fail(kCompanionExists);
      FResult.ErrorFile = existing;
      return;
    }
  }

  FReader.Seek(0);
  if (mp3) {
    auto w = std::make_unique<MP3writer>(target, FSettings.SaveFormat, FSettings.Bitrate);
    FResult.BitrateUsed = w->BitrateUsed();
    FResult.OutSampleRate = w->OutSampleRate();
    writer = std::move(w);
  } else {
    writer = std::make_unique<WAVwriter>(target, FSettings.SaveFormat);
  }
  FResult.OutputName = writer->FileName;

  // The first hand-over clears what a previous save left on show.
  if (!HandOver(0, true)) {
    FCanceled = true;
    return;
  }

  // Three stages, each on its own thread, so that decoding, the engine and the
  // encoder work at once: this thread writes, the decode thread reads the
  // converted stream, the process thread runs the hook over each block. The
  // stages see the blocks a ReadProcessed loop would see (every refill of 8,192
  // converted bytes through the hook, the last one empty), in the same order.
  const TProcessBlockEvent hook = FReader.OnProcessBlock;
  TBlockPipe converted(kPipeSlots, TBlockPipe::kRefillsPerSlot * kBlockBytes);
  TBlockPipe processed(kPipeSlots, 2 * TBlockPipe::kRefillsPerSlot * kBlockBytes);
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
        slot->data.resize(TBlockPipe::kRefillsPerSlot * kBlockBytes);  // within its capacity
        slot->refillCount = 0;
        for (size_t at = 0; slot->refillCount < TBlockPipe::kRefillsPerSlot && !last;
             at += kBlockBytes) {
          const uint32_t n = FReader.ReadConverted(slot->data.data() + at, kBlockBytes);
          slot->percents[slot->refillCount] = Percent();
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
        for (size_t i = 0, at = 0; i < in->refillCount; at += kBlockBytes, ++i) {
          int32_t n = static_cast<int32_t>(in->refills[i]);
          std::memcpy(block.get(), in->data.data() + at, in->refills[i]);
          if (hook) hook(block.get(), n);
          n = std::clamp<int32_t>(n, 0, static_cast<int32_t>(TConvertReader::kBufferBytes));
          out->data.insert(out->data.end(), block.get(), block.get() + n);
          out->refills[i] = static_cast<uint32_t>(n);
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
  // Each refill is written and its progress handed over on its own, as a
  // ReadProcessed loop would.
  auto drain = [&] {
    for (;;) {
      TBlockPipe::TSlot* slot = processed.Pop();
      if (!slot) return;  // a stage failed
      for (size_t i = 0, at = 0; i < slot->refillCount; at += slot->refills[i], ++i) {
        if (FCancel.load(std::memory_order_relaxed)) {
          FCanceled = true;
          return;
        }
        const uint32_t n = slot->refills[i];
        const int32_t added =
            n ? writer->Write(slot->data.data() + at, static_cast<int32_t>(n)) : 0;
        if (added < 0) {
          // The writer has stopped: nothing more is read or written.
          Fail(writer->Error(), writer->ErrorDetail());
          FWriterFailed = true;
          return;
        }
        FTotal += added;
        const bool end = slot->last && i + 1 == slot->refillCount;
        if (!HandOver(slot->percents[i], end)) {
          FCanceled = true;  // the UI runs nothing more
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
  if (stageError && !FFailed && !FCanceled) std::rethrow_exception(stageError);
}

void Tsaver::Finish(std::unique_ptr<Writer> writer) {
  if (FCancel.load(std::memory_order_relaxed)) FCanceled = true;
  try {
    FReader.Seek(0);
  } catch (const std::exception& e) {
    if (!FCanceled) Fail(e.what(), {}, true);
  } catch (...) {
    if (!FCanceled) Fail("The save failed.");
  }

  // The output and its companion are written beside their targets and put in
  // place only here, the audio first: a cancelled or failed save leaves the
  // user's files as they were and no partial file behind.
  std::unique_ptr<TOutputFile> companion;
  if (writer && !FCanceled && !FFailed) companion = PrepareCompanion();
  if (writer) {
    // A writer that failed knows whether what it holds is whole (a WAV at its
    // size limit); any other failure's output is dropped.
    if (FCanceled || (FFailed && !FWriterFailed)) writer->Discard();
    if (!writer->Close() && !FCanceled) Fail(writer->Error(), writer->ErrorDetail());
    writer.reset();
  }
  if (companion && !FCanceled && !FFailed) {
    if (companion->Commit())
      FResult.CompanionName = FCompanionName;
    else
      FResult.CompanionNote = "The CD+G companion was not carried over: Cannot write file \"" +
                              FCompanionName + "\". " + std::strerror(companion->LastErrno());
  }
  companion.reset();

  FResult.Outcome = FCanceled ? TSaveOutcome::soCanceled
                    : FFailed ? TSaveOutcome::soFailed
                              : TSaveOutcome::soCompleted;
  FResult.Total = FTotal;
  auto onFinish = OnFinish;
  const TSaveResult result = FResult;
  FFinished.store(true, std::memory_order_release);
  // From here on the saver may be destroyed by its owner, which first waits
  // for this thread to end: nothing but locals is touched.
  if (onFinish) UIDispatcher().Post([onFinish, result] { onFinish(result); });
}

std::unique_ptr<TOutputFile> Tsaver::PrepareCompanion() {
  const std::string in = FindCdgCompanion(FSettings.SourceName);
  if (in.empty()) return nullptr;
  FCompanionName = CompanionName(FResult.OutputName);
  if (SameFile(FCompanionName, in) || SameFile(FCompanionName, FSettings.SourceName)) {
    FResult.CompanionNote = "The CD+G companion was not carried over: \"" + FCompanionName +
                            "\" is the source's own companion.";
    return nullptr;
  }
  try {
    auto out = std::make_unique<TOutputFile>(FCompanionName);
    StretchCdgFile(in, *out, FSettings.TempoPercent);
    return out;
  } catch (const std::exception& e) {
    FResult.CompanionNote = std::string("The CD+G companion was not carried over: ") + e.what();
  }
  return nullptr;
}

std::string OutputNameOf(const std::string& targetName, int32_t fileKind) {
  return WithFileExt(targetName, fileKind == 1 ? ".mp3" : ".wav");
}

std::string CompanionName(const std::string& outputName) {
  return ChangeFileExt(outputName, ".cdg");
}

std::string CompanionToReplace(const std::string& sourceName, const std::string& outputName) {
  const std::string in = FindCdgCompanion(sourceName);
  if (in.empty()) return {};
  const std::string out = CompanionName(outputName);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(out, ec))) return {};
  // The source's own companion is never written, so it is not replaced either.
  if (SameFile(out, in) || SameFile(out, sourceName)) return {};
  return out;
}

}  // namespace tvx
