// What a stretch engine runs behind inside the processor (dsplib/stretcher.h):
// the settings it stretches by, the stage interface every engine answers to,
// and the stage that passes the audio as it came. Private to dsplib; the
// thread that owns the handle.
#pragma once

#include <soundtouch/FIFOSampleBuffer.h>

#include <cmath>
#include <cstdint>

namespace tvx::dsp {

// The settings a stage stretches by, as the handle holds them.
struct TSettings {
  float tempo = 0.0f;  // percent
  float speed = 0.0f;  // percent
  float pitch = 0.0f;  // semitones
  // Rate and tempo both stretch; rate and pitch both raise.
  double TimeRatio() const { return 1.0 / ((1.0 + tempo / 100.0) * (1.0 + speed / 100.0)); }
  double PitchScale() const {
    return (1.0 + speed / 100.0) * std::pow(2.0, static_cast<double>(pitch) / 12.0);
  }
  bool Neutral() const { return TimeRatio() == 1.0 && PitchScale() == 1.0; }
};

// What runs a stream, or the part of one since it took over. Frames are
// interleaved floats at full scale 1.0, in and out.
class TStage {
 public:
  virtual ~TStage() = default;
  virtual void Put(const float* samples, int32_t frames) = 0;
  virtual int32_t Get(float* dest, int32_t maxFrames) = 0;
  virtual void Flush() = 0;
  virtual void Clear() = 0;
  // Source frames taken in and not yet given back.
  virtual int32_t Latency() const = 0;
  // For a stage that takes over in the middle of a stream, cleared: the
  // source frames before the position reached that it must be fed as well,
  // so that its first output is the frame at that position.
  // At most available.
  virtual int64_t TakeOverLead(int64_t /*available*/) { return 0; }
  // The settings it stretches by from the next frame in, and those it has.
  virtual void Apply(const TSettings& /*s*/) {}
  virtual TSettings Running() const { return {}; }
  // Fed, when it takes over, what the one before holds at that one's
  // settings (a phase vocoder, which then matches it over the fade), or at
  // its own (SoundTouch, whose start at one tempo and change to another would
  // open a gap).
  virtual bool PrimedAtTheSettingsBefore() const { return false; }
};

// The audio as it came: at neutral settings, and at rates the engines cannot
// take. It delays by what was put into it ahead of the first Get (nothing
// from a clear).
class TPassStage final : public TStage {
 public:
  void SetChannels(int32_t channels) { FQueue.setChannels(static_cast<unsigned>(channels)); }
  void Put(const float* samples, int32_t frames) override {
    FQueue.putSamples(samples, static_cast<unsigned>(frames));
  }
  int32_t Get(float* dest, int32_t maxFrames) override {
    return static_cast<int32_t>(FQueue.receiveSamples(dest, static_cast<unsigned>(maxFrames)));
  }
  void Flush() override {}
  void Clear() override { FQueue.clear(); }
  int32_t Latency() const override { return static_cast<int32_t>(FQueue.numSamples()); }

 private:
  soundtouch::FIFOSampleBuffer FQueue;
};
}  // namespace tvx::dsp
