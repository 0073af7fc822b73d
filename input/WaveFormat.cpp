/*
 * Fills in PCM format records and converts between frame counts and reader time through one
 * rounded 128-bit division.
 */
#include "input/WaveFormat.h"

namespace tvx {

WAVEFORMATEX MakeWaveFormat(uint16_t formatTag, uint32_t sampleRate, uint16_t channels,
                            uint16_t bitsPerSample) {
  WAVEFORMATEX f;
  f.wFormatTag = formatTag;
  f.nChannels = channels;
  f.nSamplesPerSec = sampleRate;
  f.wBitsPerSample = bitsPerSample;
  f.nBlockAlign = static_cast<uint16_t>((bitsPerSample / 8) * channels);
  f.nAvgBytesPerSec = static_cast<uint32_t>(f.nBlockAlign) * sampleRate;
  f.cbSize = 0;
  return f;
}

namespace {

// value * mul / div rounded to nearest (halves away from zero), in 128 bits,
// saturated to the 64-bit range.
int64_t MulDivRound(int64_t value, int64_t mul, int64_t div) {
  if (div == 0) return 0;
  __int128 p = static_cast<__int128>(value) * mul;
  __int128 half = div / 2;
  // Division cuts toward zero, so half the divisor is first added away from zero. At 44100 Hz one
  // frame is 226.76 units, stored as 227; back again, 227 units are 1.001 frames, which rounds to
  // 1.
  __int128 q = (p >= 0 ? p + half : p - half) / div;
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(q);
}

}  // namespace

int64_t FramesToUnits(int64_t frames, uint32_t sampleRate) {
  return MulDivRound(frames, kUnitsPerSecond, sampleRate);
}

int64_t UnitsToFrames(int64_t units, uint32_t sampleRate) {
  return MulDivRound(units, sampleRate, kUnitsPerSecond);
}

}  // namespace tvx
