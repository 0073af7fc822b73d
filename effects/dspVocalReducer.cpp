#include "effects/dspVocalReducer.h"

#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tvx {

namespace {

constexpr int32_t kN = TDCVocalReducer::kFrameFrames;
constexpr int32_t kH = TDCVocalReducer::kHopFrames;
// Similarity 2 Re(L R*) / (|L|^2 + |R|^2): 1 for a bin the same in both
// channels, sin(2 angle) for one panned by a constant-power angle. The mask
// starts above a pan of about 24 degrees from the side and is full within
// about 7 degrees of the centre.
constexpr double kSimilarityFrom = 0.75;
constexpr double kSimilarityFull = 0.97;
// Square-root Hann analysis times synthesis is a Hann window; at a hop of a
// quarter frame the shifted windows add up to 2.
constexpr double kOverlapGain = 0.5;

int16_t ToSample(double v) {
  return static_cast<int16_t>(std::clamp(std::lrint(v), -32768L, 32767L));
}

}  // namespace

TDCVocalReducer::TDCVocalReducer(int32_t capacityBytes)
    : FCapacityFrames(capacityBytes / 4),
      FFFT(std::make_unique<FFTReal>(kN)),
      FWindow(kN),
      FInL(kN),
      FInR(kN),
      FSumL(kN),
      FSumR(kN),
      FTime(kN),
      FReL(kN),
      FImL(kN),
      FReR(kN),
      FImR(kN),
      // What one block can leave behind is below two hops (every frame's
      // output follows its input), and a flush writes at most one hop past
      // the capacity.
      FOut(static_cast<size_t>(FCapacityFrames + 2 * kH + kN) * 2) {
  for (int32_t i = 0; i < kN; ++i)
    FWindow[i] = std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN));
  Reset();
}

TDCVocalReducer::~TDCVocalReducer() = default;

void TDCVocalReducer::SetSampleRate(int32_t rate) { FRate = std::max(rate, 1); }

void TDCVocalReducer::Reset() {
  std::fill(FInL.begin(), FInL.end(), 0.0f);
  std::fill(FInR.begin(), FInR.end(), 0.0f);
  std::fill(FSumL.begin(), FSumL.end(), 0.0);
  std::fill(FSumR.begin(), FSumR.end(), 0.0);
  // The frame starts kLatencyFrames of silence ahead of the stream, which
  // come out first and are dropped.
  FFill = kLatencyFrames;
  FOutCount = 0;
  FToDrop = kLatencyFrames;
  FRealIn = 0;
  FRealOut = 0;
}

int32_t TDCVocalReducer::HeldFrames() const {
  return static_cast<int32_t>(FRealIn - FRealOut) + FOutCount;
}

void TDCVocalReducer::Process(uint8_t* block, int32_t& length, bool flush) {
  auto* samples = reinterpret_cast<int16_t*>(block);
  const int32_t frames = std::max(length, 0) / 4;
  for (int32_t i = 0; i < frames; ++i) PushFrame(samples[2 * i], samples[2 * i + 1], true);
  // Silence pushes the held frames out; what it makes past the stream's end
  // is not output.
  while (flush && FRealOut < FRealIn && FOutCount < FCapacityFrames) PushFrame(0.0f, 0.0f, false);

  const int32_t n = std::min(FOutCount, FCapacityFrames);
  std::memcpy(block, FOut.data(), static_cast<size_t>(n) * 4);
  std::memmove(FOut.data(), FOut.data() + 2 * n, static_cast<size_t>(FOutCount - n) * 4);
  FOutCount -= n;
  length = n * 4;
}

void TDCVocalReducer::PushFrame(float left, float right, bool real) {
  FInL[FFill] = left;
  FInR[FFill] = right;
  if (real) ++FRealIn;
  if (++FFill < kN) return;

  Transform();
  for (int32_t j = 0; j < kH; ++j) {
    if (FToDrop > 0) {
      --FToDrop;
    } else if (FRealOut < FRealIn) {
      FOut[2 * FOutCount] = ToSample(FSumL[j]);
      FOut[2 * FOutCount + 1] = ToSample(FSumR[j]);
      ++FOutCount;
      ++FRealOut;
    }
  }
  std::copy(FSumL.begin() + kH, FSumL.end(), FSumL.begin());
  std::copy(FSumR.begin() + kH, FSumR.end(), FSumR.begin());
  std::fill(FSumL.end() - kH, FSumL.end(), 0.0);
  std::fill(FSumR.end() - kH, FSumR.end(), 0.0);
  std::copy(FInL.begin() + kH, FInL.end(), FInL.begin());
  std::copy(FInR.begin() + kH, FInR.end(), FInR.begin());
  FFill = kN - kH;
}

void TDCVocalReducer::Transform() {
  for (int32_t i = 0; i < kN; ++i) FTime[i] = FInL[i] * FWindow[i];
  FFFT->forward(FTime.data(), FReL.data(), FImL.data());
  for (int32_t i = 0; i < kN; ++i) FTime[i] = FInR[i] * FWindow[i];
  FFFT->forward(FTime.data(), FReR.data(), FImR.data());

  const double hzPerBin = static_cast<double>(FRate) / kN;
  for (int32_t k = 0; k <= kN / 2; ++k) {
    const double hz = k * hzPerBin;
    if (hz < kKeepBelowHz) continue;
    const double ramp = hz >= kFullHz ? 1.0 : (hz - kKeepBelowHz) / (kFullHz - kKeepBelowHz);
    const double powerL = FReL[k] * FReL[k] + FImL[k] * FImL[k];
    const double powerR = FReR[k] * FReR[k] + FImR[k] * FImR[k];
    const double power = powerL + powerR;
    if (power <= 0.0) continue;
    const double similarity = 2.0 * (FReL[k] * FReR[k] + FImL[k] * FImR[k]) / power;
    double mask =
        std::clamp((similarity - kSimilarityFrom) / (kSimilarityFull - kSimilarityFrom), 0.0, 1.0);
    mask *= mask * ramp;
    const double centreRe = mask * 0.5 * (FReL[k] + FReR[k]);
    const double centreIm = mask * 0.5 * (FImL[k] + FImR[k]);
    FReL[k] -= centreRe;
    FImL[k] -= centreIm;
    FReR[k] -= centreRe;
    FImR[k] -= centreIm;
  }

  FFFT->inverse(FReL.data(), FImL.data(), FTime.data());
  for (int32_t i = 0; i < kN; ++i) FSumL[i] += FTime[i] * FWindow[i] * kOverlapGain;
  FFFT->inverse(FReR.data(), FImR.data(), FTime.data());
  for (int32_t i = 0; i < kN; ++i) FSumR[i] += FTime[i] * FWindow[i] * kOverlapGain;
}

}  // namespace tvx
