// The beat detector's onset envelopes (step 1 in beatdetector.h): the
// downmix low-passed and decimated, framed, and the spectral flux of each
// frame against the one before, of the magnitudes and of their logs.
#include <algorithm>
#include <cmath>
#include <complex>

#include "dsplib/beatdetector.h"

namespace tvx::dsp {

// Each initialiser uses the members before it, so their declaration order matters: 44100 Hz gives
// a decimation of 5, an FRate of 8820, an FHop of 88 and a 512-point frame.
TBeatDetector::TBeatDetector(int32_t channels, int32_t rate)
    : FChannels(channels),
      FDecimation(std::max(1, static_cast<int32_t>(rate / kAnalysisRate))),
      FRate(static_cast<double>(rate) / FDecimation),
      FHop(std::max(1, static_cast<int32_t>(std::lround(FRate / kFramesPerSecond)))),
      FFrameFFT(WindowSize(FRate)) {
  // The filter runs on each input frame before decimation, so it is designed at rate, but its
  // cutoff must stay under half of FRate to limit aliasing: 450 Hz for 1000 Hz input.
  const double cutoff = std::min(kLowPassHz, 0.45 * FRate);
  FLowPass[0] = FLowPass[1] = TBiquad::LowPass(cutoff, rate);
  const size_t n = FFrameFFT.Size();
  FSamples.assign(n, 0.0f);
  FWindow.resize(n);
  for (size_t i = 0; i < n; ++i)
    FWindow[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
  FSpectrum.resize(n);
  FLast.assign(n / 2 + 1, 0.0f);
  FLastLog.assign(n / 2 + 1, 0.0f);
  FEnvelope.reserve(static_cast<size_t>(kFramesPerSecond * 600));
  FLogEnvelope.reserve(static_cast<size_t>(kFramesPerSecond * 600));
}

// FPhase, FFill and the filters' state carry over, so a frame may span several calls.
void TBeatDetector::Write(const int16_t* samples, int32_t frames) {
  if (!samples) return;
  const double scale = 1.0 / (32768.0 * FChannels);
  for (int32_t i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (int32_t c = 0; c < FChannels; ++c) sum += samples[static_cast<size_t>(i) * FChannels + c];
    const float x = FLowPass[1].Run(FLowPass[0].Run(sum * scale));
    if (++FPhase < FDecimation) continue;
    FPhase = 0;
    FSamples[FFill++] = x;
    if (FFill == FSamples.size()) {
      Frame();
      // With 512 samples and a hop of 88, the last 424 move to the front and 88 new ones complete
      // the next frame.
      std::copy(FSamples.begin() + FHop, FSamples.end(), FSamples.begin());
      FFill -= static_cast<size_t>(FHop);
    }
  }
}

size_t TBeatDetector::WindowSize(double rate) {
  // Doubling from 64 keeps the size a power of two, which TFFT's radix-2 passes need.
  size_t n = 64;
  while (n < kWindowSeconds * rate) n <<= 1;
  return n;
}

void TBeatDetector::Frame() {
  const size_t n = FSamples.size();
  for (size_t i = 0; i < n; ++i) FSpectrum[i] = FSamples[i] * FWindow[i];
  FFrameFFT.Forward(FSpectrum.data());
  float flux = 0.0f, logFlux = 0.0f;
  for (size_t k = 0; k <= n / 2; ++k) {
    const float m = std::abs(FSpectrum[k]) / static_cast<float>(n);
    // A falling bin adds nothing. The first frame meets zeros in FLast, so its whole spectrum
    // counts as a rise.
    flux += std::max(0.0f, m - FLast[k]);
    const float l = std::log1p(kLogGain * m);
    logFlux += std::max(0.0f, l - FLastLog[k]);
    FLast[k] = m;
    FLastLog[k] = l;
  }
  FEnvelope.push_back(flux);
  FLogEnvelope.push_back(logFlux);
}

}  // namespace tvx::dsp
