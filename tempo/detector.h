// The BPM worker: decodes the whole open file without the player's effects
// (ReadConverted bypasses the processing hook) into the DSP library's BPM
// detector on a thread of its own, and hands the folded, rounded value to the
// UI thread. Made and started from the UI thread; while it runs the reader
// chain belongs to the worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tempo/ReaderPass.h"

namespace tvx {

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

class TBPM final : public TReaderPassWorker<TBPMResult> {
 public:
  explicit TBPM(TConvertReader& reader);
  ~TBPM() override;  // cancels and waits for the worker

 private:
  void Measure() override;
};

}  // namespace tvx
