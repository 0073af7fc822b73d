// The bass and treble enhancers: a state-variable filter per channel whose
// low-pass (bass) or high-pass (treble) output, times a gain, is added back onto
// each sample in place. One implementation serves both; they differ only in the
// output tapped and the default frequency. One instance serves one stream and is
// used by one thread at a time (the UI thread while playing, a save worker while
// saving).
//
// Arithmetic of the filter, per channel c and sample x (Coefficient and the
// three states are 32-bit floats, and every update is rounded to float when it
// is stored):
//   Low[c]  = Coefficient * Band[c] + Low[c]   fused: exact, then rounded once
//   High[c] = x - Low[c] - Band[c]             in double, left to right
//   Band[c] = Coefficient * High[c] + Band[c]  fused: exact, then rounded once
// The correction e = tap * gain (gain = Volume / 400.0, a double) is rounded to
// an integer with ties to even for integer elements; float elements take
// sample + e in extended precision. Channels do not interact, so they are run
// side by side; the result is the same as one channel after the other.
#pragma once

#include <cstdint>
#include <functional>

namespace tvx {

// Called between chunks when ProcessMessages is on; the front end may install
// one that pumps pending UI events. Install it from the UI thread at start-up,
// before any enhancer runs elsewhere: it is called only when Process runs on
// the thread that installed it. No hook: no pump.
using TMessagePump = std::function<void()>;
void SetEnhancerMessagePump(TMessagePump pump);

class TDCEnhancer {
 public:
  static constexpr int kMaxChannels = 10;

  virtual ~TDCEnhancer() = default;

  void SetVolume(uint8_t channel, uint16_t value);  // ignored above channel 9
  uint16_t GetVolume(uint8_t channel) const;        // 0 above channel 9
  void SetFrequency(int32_t value);                 // Hz, clamped to 0 ... rate/2
  void SetSampleRate(int32_t rate);                 // Hz; below 1 becomes 1
  void Reset();                                     // filter state only
  // Filters size bytes of interleaved frames in place, SampleSize frames per
  // chunk. bits 8, 16, 24 or 32 (isFloat: 32-bit floats); other widths of 8 or
  // more leave the buffer as it is.
  void Process(void* buffer, int32_t size, int32_t sampleRate, uint8_t bits, uint8_t channels,
               bool isFloat);

  bool Seperate = false;
  bool Enabled = false;
  bool ProcessMessages = false;
  uint32_t SampleSize = 8192;  // frames per chunk; 0 = the whole buffer

  int32_t GetFrequency() const { return FFrequency; }
  int32_t GetSampleRate() const { return FSampleRate; }
  float GetCoefficient() const { return FCoefficient; }

 protected:
  enum class TTap { tLow, tHigh };
  TDCEnhancer(TTap tap, int32_t frequency);

 private:
  void BlockFilter(uint8_t* block, int32_t length, uint8_t bits, uint8_t channels, bool isFloat);

  TTap FTap;
  float FLow[kMaxChannels] = {};
  float FBand[kMaxChannels] = {};
  float FHigh[kMaxChannels] = {};
  uint16_t FVolume[kMaxChannels] = {};
  int32_t FSampleRate = 44100;
  int32_t FFrequency = 0;
  float FCoefficient = 0.0f;
};

class TDCTrueBass final : public TDCEnhancer {
 public:
  TDCTrueBass() : TDCEnhancer(TTap::tLow, 200) {}
};

class TDCTrebleEnhancer final : public TDCEnhancer {
 public:
  TDCTrebleEnhancer() : TDCEnhancer(TTap::tHigh, 16000) {}
};

}  // namespace tvx
