// The audio format record every reader, the channel and the writers describe
// PCM with, and the time unit of the reader chain. Plain data; any thread.
//
// Words used strictly throughout the code:
//   sample - one value of one channel (2 bytes in 16-bit PCM);
//   frame  - one sample of every channel, the unit nBlockAlign measures.
#pragma once

#include <cstdint>

namespace tvx {

// Reader time: signed counts of 100-ns units.
constexpr int64_t kUnitsPerMs = 10'000;
constexpr int64_t kUnitsPerSecond = 10'000'000;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// Field order and widths as the platform's record; cbSize is always 0.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;   // frames per second
  uint32_t nAvgBytesPerSec = 0;  // nSamplesPerSec * nBlockAlign
  uint16_t nBlockAlign = 0;      // bytes per frame
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;

  bool operator==(const WAVEFORMATEX&) const = default;
};

// nBlockAlign = (bits / 8) * channels, kept to 16 bits; nAvgBytesPerSec =
// nBlockAlign * rate; cbSize = 0.
WAVEFORMATEX MakeWaveFormat(uint16_t formatTag, uint32_t sampleRate, uint16_t channels,
                            uint16_t bitsPerSample);

// Frame counts and reader time at a sample rate, both rounded to nearest, so
// that UnitsToFrames(FramesToUnits(n)) == n for every rate below 10 MHz (a
// reader's Position seeks back to the very frame it stands at). No overflow
// for any time or count a 64-bit value holds. A rate of 0 gives 0.
int64_t FramesToUnits(int64_t frames, uint32_t sampleRate);
int64_t UnitsToFrames(int64_t units, uint32_t sampleRate);

}  // namespace tvx
