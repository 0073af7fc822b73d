// The BPM worker: decodes the whole open file without the player's effects
// (ReadConverted bypasses the processing hook) into the DSP library's BPM
// detector on a thread of its own, and hands the folded, rounded value to the
// UI thread. Made and started from the UI thread; while it runs the reader
// chain belongs to the worker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/WorkerThread.h"

namespace tvx {

class TConvertReader;

// The detector's value folded into 75 ... 180 by one step: below 75 doubled,
// above 180 halved, nothing more (30 -> 60, 400 -> 200).
float FoldBPM(float detected);
// The label's text: the folded value rounded to a whole number, halves to even.
std::string BPMText(float folded);

struct TBPMCandidate {
  float Folded = 0.0f;
  float Strength = 0.0f;  // 0 ... 1, how much of the beat's periodic support
};

struct TBPMResult {
  bool Ok = false;  // false: a reader failure (Error) or a cancel
  bool Canceled = false;
  float Detected = 0.0f;  // the detector's own value; 0 when it found none
  float Folded = 0.0f;
  std::string Text;  // BPMText(Folded)
  // The detector's tempi, folded: Folded's first, then up to two runners-up.
  std::vector<TBPMCandidate> Candidates;
  std::string Error;
};

class TBPM {
 public:
  static constexpr uint32_t kBlockBytes = 4'096;  // bytes per ReadConverted

  // reader: the open file's chain; it is the worker's from Start until OnFinish.
  // The worker rewinds it before it reads and again at the end.
  explicit TBPM(TConvertReader& reader);
  ~TBPM();  // cancels and waits for the worker
  TBPM(const TBPM&) = delete;
  TBPM& operator=(const TBPM&) = delete;

  // Queued to the UI thread once the run has ended, without waiting; may
  // destroy the worker.
  std::function<void(const TBPMResult&)> OnFinish;

  void Start();
  void Cancel() { FWorker.Cancel(); }  // any thread
  bool Finished() const { return FWorker.Finished(); }
  void Wait();
  const TBPMResult& Result() const { return FResult; }

 private:
  void Run();
  void Measure();

  // Worker thread only, from Start until OnFinish.
  TConvertReader& FReader;
  TBPMResult FResult;
  TWorkerThread FWorker;  // last: joined before the fields above go
};

}  // namespace tvx
