// The Fine engine (dsplib/fine.h) as a stage of the processor: it takes the
// settings as ratios and, when it takes over in the middle of a stream, is
// run in over the input before the position reached. Private to dsplib; the
// thread that owns the handle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsplib/fine.h"
#include "dsplib/stage.h"

namespace tvx::dsp {

// The Fine engine as a stage.
class TFineStage final : public TStage {
 public:
  TFineStage(int32_t rate, int32_t channels, const TSettings& s, TFineStretcher::EKind kind)
      : FFine(rate, channels, s.TimeRatio(), s.PitchScale(), kind), FSettings(s), FRate(rate) {}
  TFineStretcher& Engine() { return FFine; }
  void Apply(const TSettings& s) override {
    FSettings = s;
    FFine.SetRatios(s.TimeRatio(), s.PitchScale());
  }
  TSettings Running() const override { return FSettings; }
  bool PrimedAtTheSettingsBefore() const override { return true; }
  // Run in, so that its first output is not the ramp of a fresh start.
  int64_t TakeOverLead(int64_t available) override {
    const int64_t frames = std::min<int64_t>(available, std::llround(FRate * kRunInSeconds));
    FFine.RunIn(frames);
    return frames;
  }
  void Put(const float* samples, int32_t frames) override { FFine.Put(samples, frames); }
  int32_t Get(float* dest, int32_t maxFrames) override { return FFine.Get(dest, maxFrames); }
  void Flush() override { FFine.Flush(); }
  void Clear() override { FFine.Clear(); }
  int32_t Latency() const override { return FFine.Latency(); }

 private:
  static constexpr double kRunInSeconds = 0.2;
  TFineStretcher FFine;
  TSettings FSettings;
  int32_t FRate;
};
}  // namespace tvx::dsp
