#include "effects/Limiter.h"

#include <algorithm>
#include <cmath>

namespace tvx {

void TDCLimiter::SetFormat(int32_t sampleRate, int32_t channels) {
  FChannels = std::clamp(channels, 1, kMaxChannels);
  const int32_t rate = std::max(sampleRate, 1);
  FLookAhead = std::max(1, static_cast<int32_t>(std::lround(rate * kLookAheadSeconds)));
  FRelease = 1.0 - std::exp(-1.0 / (rate * kReleaseSeconds));
  FDelay = std::make_unique<float[]>(static_cast<size_t>(FLookAhead) * FChannels);
  FMinValue = std::make_unique<float[]>(FLookAhead + 1);
  FMinFrame = std::make_unique<int64_t[]>(FLookAhead + 1);
  FRamp = std::make_unique<float[]>(FLookAhead);
  Reset();
}

void TDCLimiter::Reset() {
  if (!FDelay) SetFormat(44100, FChannels);
  std::fill_n(FDelay.get(), static_cast<size_t>(FLookAhead) * FChannels, 0.0f);
  std::fill_n(FRamp.get(), FLookAhead, 1.0f);
  FRampSum = FLookAhead;
  FMinHead = FMinCount = 0;
  FAt = 0;
  FFrame = 0;
  FHeld = 0;
  FGain = 1.0;
}

// One frame in, the frame FLookAhead before it out. The gain a frame gets is
// the mean of the window minima of the FLookAhead frames after it, each of
// which covers it: so it is never above what that frame needs, and it ramps
// down over the look-ahead instead of jumping.
void TDCLimiter::Step(const float* in, float* out) {
  float peak = 0.0f;
  for (int32_t c = 0; c < FChannels; ++c) peak = std::max(peak, std::fabs(in[c]));
  const float need = peak > kCeiling ? kCeiling / peak : 1.0f;

  const int32_t size = FLookAhead + 1;
  // Newer frames needing no less than the queue's tail make it useless.
  while (FMinCount > 0) {
    const int32_t tail = (FMinHead + FMinCount - 1) % size;
    if (FMinValue[tail] < need) break;
    --FMinCount;
  }
  const int32_t slot = (FMinHead + FMinCount) % size;
  FMinValue[slot] = need;
  FMinFrame[slot] = FFrame + FLookAhead;  // the last frame whose window holds it
  ++FMinCount;
  const float windowMin = FMinValue[FMinHead];
  if (FMinFrame[FMinHead] == FFrame) FMinHead = (FMinHead + 1) % size, --FMinCount;

  const int32_t ramp = static_cast<int32_t>(FFrame % FLookAhead);
  FRampSum += static_cast<double>(windowMin) - FRamp[ramp];
  FRamp[ramp] = windowMin;
  const double target = std::min(1.0, FRampSum / FLookAhead);
  FGain = target < FGain ? target : FGain + (target - FGain) * FRelease;

  float* delayed = FDelay.get() + static_cast<size_t>(FAt) * FChannels;
  for (int32_t c = 0; c < FChannels; ++c) {
    // The running sum may drift by a rounding: the ceiling holds regardless.
    out[c] = std::clamp(static_cast<float>(delayed[c] * FGain), -kCeiling, kCeiling);
    delayed[c] = in[c];
  }
  FAt = (FAt + 1) % FLookAhead;
  ++FFrame;
}

int32_t TDCLimiter::Process(float* samples, int32_t frames) {
  int32_t written = 0;
  float frame[kMaxChannels];
  for (int32_t i = 0; i < frames; ++i) {
    std::copy_n(samples + static_cast<size_t>(i) * FChannels, FChannels, frame);
    // The first FLookAhead outputs are the delay line's initial silence.
    const bool priming = FHeld < FLookAhead;
    Step(frame, samples + static_cast<size_t>(written) * FChannels);
    if (priming)
      ++FHeld;
    else
      ++written;
  }
  return written;
}

int32_t TDCLimiter::Drain(float* samples, int32_t maxFrames) {
  const float silence[kMaxChannels] = {};
  int32_t written = 0;
  while (written < maxFrames && FHeld > 0) {
    Step(silence, samples + static_cast<size_t>(written) * FChannels);
    ++written;
    --FHeld;
  }
  return written;
}

}  // namespace tvx
