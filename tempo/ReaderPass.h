// What the analysis workers (BPM, key) share: one pass over the open file's
// converted stream, without the player's effects (ReadConverted bypasses the
// processing hook), the reader rewound after it, and every failure caught at
// the worker thread's edge into the result's Error. Made and started from the
// UI thread; while it runs the reader chain belongs to the worker.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "core/Worker.h"

namespace tvx {

class TConvertReader;

// The stream's format as the analysis takes it; throws for one without
// channels or rate.
struct TPassFormat {
  int32_t channels;
  int32_t rate;
};
TPassFormat PassFormat(const TConvertReader& reader);

// Rewinds the reader and reads the whole stream in blocks of blockBytes
// (whole frames), handing each block's frames to feed, until a read of 0 (the
// end, as every reader of the chain takes it, input/RefillStep.h). false when
// canceled() said so before the end.
bool ReadWholeStream(TConvertReader& reader, const std::function<bool()>& canceled,
                     uint32_t blockBytes,
                     const std::function<void(const int16_t* samples, int32_t frames)>& feed);

// TResult has Ok, Canceled and Error. Ok is set once Measure has returned
// without a cancel; a failure clears it and keeps the first message in Error
// (failure, the worker's own text, when it has none).
template <typename TResult>
class TReaderPassWorker : public TWorker<TResult> {
 public:
  static constexpr uint32_t kBlockBytes = 4'096;  // bytes per ReadConverted

 protected:
  // reader: the open file's chain; it is the worker's from Start until
  // OnFinish. The worker rewinds it before it reads and again at the end.
  TReaderPassWorker(TConvertReader& reader, const char* failure)
      : FReader(reader), FFailure(failure) {}

  // Reads the stream into the measurement; sets FResult.Canceled when the
  // run was cancelled.
  virtual void Measure() = 0;
  // The pass: ReadWholeStream over the worker's reader; false once cancelled.
  bool ReadPass(const std::function<void(const int16_t* samples, int32_t frames)>& feed) {
    return ReadWholeStream(
        FReader, [this] { return this->Canceled(); }, kBlockBytes, feed);
  }

  TConvertReader& FReader;

 private:
  void Work() final {
    Measure();
    if (!this->FResult.Canceled) this->FResult.Ok = true;
  }
  void CleanUp() final;
  void Failed(const std::exception* e, bool) final {
    if (this->FResult.Error.empty()) this->FResult.Error = e ? e->what() : FFailure;
    this->FResult.Ok = false;
  }

  const char* FFailure;
};

// reader.Seek(0), where TConvertReader is complete.
void RewindPass(TConvertReader& reader);

template <typename TResult>
void TReaderPassWorker<TResult>::CleanUp() {
  RewindPass(FReader);
}

}  // namespace tvx
