// The look-ahead limiter of "Prevent clipping": the last stage of the chain,
// after the enhancers, keeping every sample within its ceiling with gain
// changes too slow to hear. It delays the audio by its look-ahead and gives
// the held frames back at the end of the stream, so the stream keeps its
// length and its timeline. One instance per chain, used by the chain's thread.
#pragma once

#include <cstdint>
#include <memory>

namespace tvx {

class TDCLimiter {
 public:
  static constexpr double kLookAheadSeconds = 0.005;  // also the attack ramp
  static constexpr double kReleaseSeconds = 0.08;     // time constant of the recovery
  // 16-bit units, about -0.2 dBFS: the rounding to 16 bits stays below full
  // scale.
  static constexpr float kCeiling = 32000.0f;
  static constexpr int32_t kMaxChannels = 2;

  // Buffers for the rate's look-ahead (Hz; any rate from 1 up) and the
  // channels (1 ... kMaxChannels); drops what was held.
  void SetFormat(int32_t sampleRate, int32_t channels);
  // Drops what is held: the next frame in starts a stream.
  void Reset();
  // Limits frames of interleaved samples (16-bit scale) in place and returns
  // how many come out: fewer at a stream's start, while the look-ahead fills.
  int32_t Process(float* samples, int32_t frames);
  // At the stream's end: up to maxFrames of what is still held; 0 once empty.
  int32_t Drain(float* samples, int32_t maxFrames);
  // Frames taken in and not yet given back.
  int32_t HeldFrames() const { return FHeld; }

 private:
  void Step(const float* in, float* out);

  int32_t FChannels = 2;
  int32_t FLookAhead = 1;  // frames
  double FRelease = 0.0;   // share of the way back to the target per frame
  // The delay line: FLookAhead frames of samples, oldest at FAt.
  std::unique_ptr<float[]> FDelay;
  // Gains each frame needs, as a queue of rising minima over the window
  // FLookAhead + 1 long (values and the frame numbers they expire at).
  std::unique_ptr<float[]> FMinValue;
  std::unique_ptr<int64_t[]> FMinFrame;
  int32_t FMinHead = 0, FMinCount = 0;
  // The last FLookAhead window minima and their sum: their mean ramps the gain.
  std::unique_ptr<float[]> FRamp;
  double FRampSum = 0.0;
  int32_t FAt = 0;
  int64_t FFrame = 0;  // frames taken in since the reset
  int32_t FHeld = 0;   // frames in the delay line that came in
  double FGain = 1.0;
};

}  // namespace tvx
