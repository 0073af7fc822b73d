#include "tempo/detector.h"

#include <cmath>
#include <memory>

#include "dsplib/audiodsp.h"
#include "input/cbAudioFileRead.h"

namespace tvx {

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
  FWorker.Cancel();
  FWorker.Wait();
}

void TBPM::Start() {
  FWorker.Start([this] { Run(); });
}

void TBPM::Wait() { FWorker.Wait(); }

float TBPM::Measure() {
  const int32_t channels = FReader.OutputFormat.nChannels;
  const int32_t rate = static_cast<int32_t>(FReader.OutputFormat.nSamplesPerSec);
  const int32_t frameBytes = channels * 2;
  if (channels < 1 || rate < 1) throw std::runtime_error("Invalid audio format.");

  FReader.Seek(0);
  struct TDetector {
    void* handle;
    ~TDetector() { DeleteBPM(handle); }
  } detector{NewBPM(channels, rate)};
  // A format the detector cannot analyse (below 8 kHz): nothing found, as 0.
  if (!detector.handle) return 0.0f;

  // int16_t storage keeps the samples aligned for the detector.
  auto buffer = std::make_unique<int16_t[]>(kBlockBytes / 2);
  // The stream ends with a read of 0, as every reader of the chain takes it
  // (input/RefillStep.h).
  for (;;) {
    if (FWorker.Canceled()) {
      FResult.Canceled = true;
      break;
    }
    const uint32_t n = FReader.ReadConverted(buffer.get(), kBlockBytes);
    if (n == 0) break;
    BPM_write(detector.handle, buffer.get(), static_cast<int32_t>(n) / frameBytes);
  }
  return BPM_value(detector.handle);
}

void TBPM::Run() {
  try {
    const float v = Measure();
    if (!FResult.Canceled) {
      FResult.Detected = v;
      FResult.Folded = FoldBPM(v);
      FResult.Text = BPMText(FResult.Folded);
      FResult.Ok = true;
    }
  } catch (const std::exception& e) {
    FResult.Error = e.what();
  } catch (...) {
    FResult.Error = "The BPM detection failed.";
  }
  try {
    FReader.Seek(0);
  } catch (const std::exception& e) {
    if (FResult.Error.empty()) FResult.Error = e.what();
    FResult.Ok = false;
  } catch (...) {
    FResult.Ok = false;
  }
  // Last: from here on the worker may be destroyed by its owner.
  FWorker.Finish(OnFinish, FResult);
}

}  // namespace tvx
