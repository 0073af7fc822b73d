/*
 * Measures a file's tempo on a worker thread. Start launches Run, which has Measure feed the
 * stream to the detector and fill FResult, then passes that to OnFinish. FResult belongs to the
 * worker until then.
 */
#include "tempo/detector.h"

#include <cmath>
#include <memory>

#include "dsplib/audiodsp.h"
#include "input/ReaderChain.h"
#include "tempo/ReaderPass.h"

namespace tvx {

// The bounds themselves stay: 75 and 180 come back unchanged, while 74 becomes 148.
float FoldBPM(float detected) {
  if (detected < 75.0f) return detected * 2.0f;
  if (detected > 180.0f) return detected / 2.0f;
  return detected;
}

std::string BPMText(float folded) {
  return std::to_string(static_cast<long long>(std::nearbyint(static_cast<double>(folded))));
}

TBPM::TBPM(TConvertReader& reader) : FReader(reader) {}

TBPM::~TBPM() {
  // The thread works on this object's members, so it has to end before they go; cancelling first
  // cuts the wait short.
  FWorker.Cancel();
  FWorker.Wait();
}

void TBPM::Start() {
  FWorker.Start([this] { Run(); });
}

void TBPM::Wait() { FWorker.Wait(); }

void TBPM::Measure() {
  const TPassFormat format = PassFormat(FReader);
  // Releases the detector on each way out of Measure, the cancelled return included.
  struct TDetector {
    void* handle;
    ~TDetector() { DeleteBPM(handle); }
  } detector{NewBPM(format.channels, format.rate)};
  // A format the detector cannot analyse (below 8 kHz): nothing found, as 0.
  if (detector.handle)
    FResult.Canceled = !ReadWholeStream(FReader, FWorker, kBlockBytes,
                                        [&](const int16_t* samples, int32_t frames) {
                                          BPM_write(detector.handle, samples, frames);
                                        });
  // A cancelled pass has seen only part of the audio, so no value is taken from it.
  if (FResult.Canceled) return;
  FResult.Detected = BPM_value(detector.handle);
  FResult.Folded = FoldBPM(FResult.Detected);
  FResult.Text = BPMText(FResult.Folded);
  float tempi[3], strengths[3];
  const int32_t n = BPM_candidates(detector.handle, tempi, strengths, 3);
  for (int32_t i = 0; i < n; ++i) FResult.Candidates.push_back({FoldBPM(tempi[i]), strengths[i]});
}

void TBPM::Run() {
  RunAndRewind(FReader, FResult, "The BPM detection failed.", [this] {
    Measure();
    if (FResult.Canceled) return;
    FResult.Ok = true;
  });
  // Last: from here on the worker may be destroyed by its owner.
  FWorker.Finish(OnFinish, FResult);
}

}  // namespace tvx
