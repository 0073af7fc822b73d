// The processor's C-callable interface (audiodsp.h): each call runs on the
// handle's TStretcher (dsplib/stretcher.h), and nothing thrown inside leaves
// through it.

#include <soundtouch/SoundTouch.h>

#include <cstdint>

#include "dsplib/audiodsp.h"
#include "dsplib/stretcher.h"

namespace tvx::dsp {
namespace {

// Runs f on the handle's processor; a null handle is ignored and nothing
// thrown inside leaves through the C interface.
template <typename F>
void Guard(void* dsp, F&& f) {
  if (!dsp) return;
  try {
    f(*static_cast<TStretcher*>(dsp));
  } catch (...) {
  }
}

}  // namespace
}  // namespace tvx::dsp

using tvx::dsp::Guard;
using tvx::dsp::TStretcher;

extern "C" void* NewDSP(void) {
  try {
    return new tvx::dsp::TStretcher();
  } catch (...) {
    return nullptr;
  }
}

// The four zeros and the one carry no meaning for SoundTouch.
extern "C" void DSP_init(void* dsp, int32_t sampleRate, int32_t channels, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  Guard(dsp, [&](TStretcher& s) { s.Init(sampleRate, channels); });
}

extern "C" void DSP_engine(void* dsp, int32_t kind) {
  Guard(dsp, [&](TStretcher& s) { s.SetEngine(kind); });
}

extern "C" void DSP_tempo(void* dsp, float percent) {
  Guard(dsp, [&](TStretcher& s) { s.SetTempo(percent); });
}

extern "C" void DSP_pitch(void* dsp, float semitones) {
  Guard(dsp, [&](TStretcher& s) { s.SetPitch(semitones); });
}

extern "C" void DSP_speed(void* dsp, float percent) {
  Guard(dsp, [&](TStretcher& s) { s.SetSpeed(percent); });
}

extern "C" void DSP_putsamples(void* dsp, const int16_t* samples, int32_t frames) {
  Guard(dsp, [&](TStretcher& s) { s.Put(samples, frames); });
}

extern "C" int32_t DSP_getsamples(void* dsp, int16_t* dest, int32_t maxFrames) {
  int32_t frames = 0;
  Guard(dsp, [&](TStretcher& s) { frames = s.Get(dest, maxFrames); });
  return frames;
}

extern "C" int32_t DSP_getfloats(void* dsp, float* dest, int32_t maxFrames) {
  int32_t frames = 0;
  Guard(dsp, [&](TStretcher& s) { frames = s.GetFloats(dest, maxFrames); });
  return frames;
}

extern "C" int32_t DSP_latency(void* dsp) {
  int32_t frames = 0;
  Guard(dsp, [&](TStretcher& s) { frames = s.Latency(); });
  return frames;
}

extern "C" void DSP_flush(void* dsp) {
  Guard(dsp, [](TStretcher& s) { s.Flush(); });
}

extern "C" void DSP_clear(void* dsp) {
  Guard(dsp, [](TStretcher& s) { s.Clear(); });
}

extern "C" void DeleteDSP(void* dsp) { delete static_cast<TStretcher*>(dsp); }

extern "C" const char* DSP_version(void) { return soundtouch::SoundTouch::getVersionString(); }