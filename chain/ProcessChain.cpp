#include "chain/ProcessChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsplib/audiodsp.h"
#include "dsplib/round16.h"

namespace tvx {

namespace {
constexpr int32_t kMaxChannels = 2;
}

TProcessChain::TProcessChain() : FFloats(std::make_unique<float[]>(kBlockCapacity / 2)) {
  FDSPHandle = NewDSP();
  if (!FDSPHandle) throw std::bad_alloc();
  for (TDCEnhancer* e :
       {static_cast<TDCEnhancer*>(&DCTrebleEnhancer), static_cast<TDCEnhancer*>(&DCTrueBass)}) {
    e->Enabled = true;
    e->Seperate = false;
    e->ProcessMessages = true;
    e->SampleSize = 8192;
  }
}

TProcessChain::~TProcessChain() { DeleteDSP(FDSPHandle); }

void TProcessChain::SetFormat(int32_t sampleRate, int32_t channels) {
  FSampleRate = sampleRate;
  FChannels = std::clamp(channels, 1, kMaxChannels);
  DCTrebleEnhancer.SetSampleRate(sampleRate);
  DCTrueBass.SetSampleRate(sampleRate);
  FVocalReducer.SetSampleRate(sampleRate);
  FVocalReducer.Reset();
  FLimiter.SetFormat(sampleRate, FChannels);
  DSP_clear(FDSPHandle);
  DSP_init(FDSPHandle, sampleRate, FChannels, 0, 0, 0, 0, 1);
}

void TProcessChain::ClearEngine() {
  DSP_clear(FDSPHandle);
  FVocalReducer.Reset();
  FLimiter.Reset();
}

bool TProcessChain::VocalReducerRuns() const { return FSettings.vocalsDown && FChannels == 2; }

// The reducer's and the limiter's frames are the engine's output: each stands
// for the combined change in source frames.
int32_t TProcessChain::LatencySourceFrames() const {
  int32_t held = FLimiter.HeldFrames();
  if (VocalReducerRuns()) held += FVocalReducer.HeldFrames();
  return DSP_latency(FDSPHandle) + static_cast<int32_t>(std::lround(held * SourcePerOutputFrame()));
}

double TProcessChain::SourcePerOutputFrame() const {
  return (1.0 + FSettings.speedPercent / 100.0) * (1.0 + FSettings.tempoPercent / 100.0);
}

TEngineTiming TProcessChain::Timing() const {
  return {static_cast<double>(LatencySourceFrames()), SourcePerOutputFrame()};
}

void TProcessChain::RestartStream() {
  ClearEngine();
  ResetEnhancers();
}

void TProcessChain::ResetEnhancers() {
  DCTrebleEnhancer.Reset();
  DCTrueBass.Reset();
}

void TProcessChain::Apply(const TEffectSettings& s) {
  SetSpeed(s.speedPercent);
  SetTempo(s.tempoPercent);
  FSettings.fineCents = s.fineCents;
  SetPitch(s.pitchTenths);
  SetTreble(s.trebleLevel);
  SetBass(s.bassLevel);
  SetVocalsDownDb(s.vocalsDownDb);
  SetVocalsDown(s.vocalsDown);
  SetEngine(s.engine);
  SetNoClip(s.noClip);
}

void TProcessChain::SetEngine(int32_t kind) {
  FSettings.engine = kind;
  DSP_engine(FDSPHandle, kind);
}

void TProcessChain::SetNoClip(bool on) {
  if (on != FSettings.noClip) FLimiter.Reset();
  FSettings.noClip = on;
}

void TProcessChain::SetSpeed(double percent) {
  FSettings.speedPercent = percent;
  DSP_speed(FDSPHandle, static_cast<float>(percent));
}

void TProcessChain::SetTempo(double percent) {
  FSettings.tempoPercent = percent;
  DSP_tempo(FDSPHandle, static_cast<float>(percent));
}

void TProcessChain::SetPitch(int32_t tenths) {
  FSettings.pitchTenths = tenths;
  DSP_pitch(FDSPHandle, TEffectSettings::PitchSemitones(tenths, FSettings.fineCents));
}

void TProcessChain::SetCents(int32_t cents) {
  FSettings.fineCents = cents;
  DSP_pitch(FDSPHandle, TEffectSettings::PitchSemitones(FSettings.pitchTenths, cents));
}

// The enhancers take a 16-bit level: anything in their range fits.
void TProcessChain::SetTreble(int32_t level) {
  FSettings.trebleLevel = level;
  DCTrebleEnhancer.SetVolume(0, static_cast<uint16_t>(level));
}

void TProcessChain::SetBass(int32_t level) {
  FSettings.bassLevel = level;
  DCTrueBass.SetVolume(0, static_cast<uint16_t>(level));
}

void TProcessChain::SetVocalsDown(bool on) {
  if (on && !FSettings.vocalsDown) FVocalReducer.Reset();
  FSettings.vocalsDown = on;
}

void TProcessChain::SetVocalsDownDb(double db) {
  FSettings.vocalsDownDb = db;
  FVocalReducer.SetDepthDb(db);
}

std::function<void(uint8_t*, int32_t&)> TProcessChain::Hook() {
  return [this](uint8_t* block, int32_t& length) { ProcessBlock(block, length); };
}

namespace {

// Drains the engine into dest, frames of channels samples of T, up to
// capacityFrames: a drain that would pass it stops there, and what is left
// stays in the engine for the next block instead of running past the buffer.
// Returns the frames written; empty: the engine had no more.
template <typename T, typename TGet>
int32_t DrainEngine(TGet get, T* dest, int32_t capacityFrames, int32_t channels, bool& empty) {
  int32_t frames = 0;
  empty = false;
  while (frames < capacityFrames) {
    const int32_t n = get(dest + static_cast<size_t>(frames) * channels,
                          std::min(TProcessChain::kDrainFrames, capacityFrames - frames));
    if (n <= 0) {
      empty = true;
      break;
    }
    frames += n;
  }
  return frames;
}

}  // namespace

void TProcessChain::ProcessBlock(uint8_t* block, int32_t& length) {
  const int32_t frameBytes = FChannels * 2;
  const bool streamEnded = length <= 0;
  if (streamEnded)
    DSP_flush(FDSPHandle);
  else
    DSP_putsamples(FDSPHandle, reinterpret_cast<const int16_t*>(block), length / frameBytes);
  if (FSettings.noClip) return ProcessUnclipped(block, length, streamEnded);

  // The engine's output overwrites the block from its start.
  bool engineEmpty = false;
  length = frameBytes *
           DrainEngine([this](int16_t* dest,
                              int32_t frames) { return DSP_getsamples(FDSPHandle, dest, frames); },
                       reinterpret_cast<int16_t*>(block), kBlockCapacity / frameBytes, FChannels,
                       engineEmpty);
  // The reducer's held frames follow the engine's last ones; it runs before the
  // enhancers so that both roads, clamped and unclipped, take the same input.
  if (VocalReducerRuns()) FVocalReducer.Process(block, length, streamEnded && engineEmpty);

  if (DCTrebleEnhancer.GetVolume(0) != 0)
    DCTrebleEnhancer.Process(block, length, FSampleRate, 16, static_cast<uint8_t>(FChannels),
                             false);
  if (DCTrueBass.GetVolume(0) != 0)
    DCTrueBass.Process(block, length, FSampleRate, 16, static_cast<uint8_t>(FChannels), false);
}

}  // namespace tvx

namespace tvx {

// From the engine to the limiter the samples stay floats, so the limiter sees
// the engine's own overshoots above full scale; the enhancers on floats do
// not clamp. The limiter brings every sample under its ceiling and delays the
// stream by its look-ahead, which it gives back once the engine's tail is out.
// The vocal reducer is a 16-bit stage: when it runs, its input is clamped.
void TProcessChain::ProcessUnclipped(uint8_t* block, int32_t& length, bool streamEnded) {
  const auto channels = static_cast<uint8_t>(FChannels);
  const int32_t frameBytes = FChannels * 2;
  const int32_t capacityFrames = kBlockCapacity / frameBytes;
  auto* samples = reinterpret_cast<int16_t*>(block);
  float* floats = FFloats.get();
  bool engineEmpty = false;
  int32_t frames =
      DrainEngine([this](float* dest, int32_t n) { return DSP_getfloats(FDSPHandle, dest, n); },
                  floats, capacityFrames, FChannels, engineEmpty);
  for (int32_t i = 0; i < frames * FChannels; ++i) floats[i] *= 32768.0f;
  if (VocalReducerRuns()) {
    for (int32_t i = 0; i < frames * FChannels; ++i) samples[i] = dsp::RoundClip16(floats[i]);
    length = frames * frameBytes;
    FVocalReducer.Process(block, length, streamEnded && engineEmpty);
    frames = length / frameBytes;
    for (int32_t i = 0; i < frames * FChannels; ++i) floats[i] = samples[i];
  }
  const int32_t floatBytes = frames * FChannels * static_cast<int32_t>(sizeof(float));
  if (DCTrebleEnhancer.GetVolume(0) != 0)
    DCTrebleEnhancer.Process(floats, floatBytes, FSampleRate, 32, channels, true);
  if (DCTrueBass.GetVolume(0) != 0)
    DCTrueBass.Process(floats, floatBytes, FSampleRate, 32, channels, true);
  frames = FLimiter.Process(floats, frames);
  if (streamEnded && engineEmpty)
    frames +=
        FLimiter.Drain(floats + static_cast<size_t>(frames) * FChannels, capacityFrames - frames);
  // Within the ceiling, so nothing clips here.
  for (int32_t i = 0; i < frames * FChannels; ++i) samples[i] = dsp::RoundClip16(floats[i]);
  length = frames * frameBytes;
}

}  // namespace tvx
