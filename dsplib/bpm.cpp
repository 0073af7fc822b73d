// The BPM detector's C-callable interface (audiodsp.h) over TBeatDetector
// (dsplib/beatdetector.h, which describes its steps); nothing thrown inside
// leaves through it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsplib/audiodsp.h"
#include "dsplib/beatdetector.h"

using tvx::dsp::TBeatDetector;

// NULL for a format the detector cannot analyse; the other calls ignore a NULL
// handle, and BPM_value gives 0 ("none found") for it.
extern "C" void* NewBPM(int32_t channels, int32_t sampleRate) {
  if (!TBeatDetector::Accepts(channels, sampleRate)) return nullptr;
  try {
    return new TBeatDetector(channels, sampleRate);
  } catch (...) {
    return nullptr;
  }
}

extern "C" void BPM_write(void* bpm, const int16_t* samples, int32_t frames) {
  if (!bpm || frames <= 0) return;
  try {
    static_cast<TBeatDetector*>(bpm)->Write(samples, frames);
  } catch (...) {
  }
}

extern "C" float BPM_value(void* bpm) {
  float tempo = 0.0f, strength = 0.0f;
  return BPM_candidates(bpm, &tempo, &strength, 1) == 1 ? tempo : 0.0f;
}

extern "C" int32_t BPM_candidates(void* bpm, float* tempi, float* strengths, int32_t max) {
  if (!bpm || !tempi || !strengths || max <= 0) return 0;
  try {
    const std::vector<TBeatDetector::TTempo> found = static_cast<TBeatDetector*>(bpm)->Tempi();
    const size_t n = std::min(found.size(), static_cast<size_t>(max));
    for (size_t i = 0; i < n; ++i) {
      tempi[i] = static_cast<float>(found[i].bpm);
      strengths[i] = static_cast<float>(found[i].strength);
    }
    return static_cast<int32_t>(n);
  } catch (...) {
    return 0;
  }
}

extern "C" void DeleteBPM(void* bpm) { delete static_cast<TBeatDetector*>(bpm); }