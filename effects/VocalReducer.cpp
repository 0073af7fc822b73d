#include "effects/VocalReducer.h"

#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tvx {

namespace {

constexpr int32_t kN = TDCVocalReducer::kFrameFrames;
constexpr int32_t kH = TDCVocalReducer::kHopFrames;
constexpr int32_t kBins = kN / 2 + 1;
// The covariance's memory: each hop keeps this much of the last estimate
// (a time constant of about 60 ms at 44.1 kHz), so the estimate follows a
// melody's notes but does not sputter from frame to frame.
constexpr double kKeep = 0.68;
// Bins on each side that share a bin's estimate.
constexpr int32_t kSpreadBins = 1;
// The directions a centred source may take: within kConePanDeg of the centre
// in pan and kConeTurnDeg in phase between the channels (a centred voice
// with a stereo reverb, a spaced pair of microphones), on a grid of
// 2 kConeSteps + 1 by 2 kConeSteps + 1; the edge weighs kConeEdge less.
constexpr double kConePanDeg = 10.0;
constexpr double kConeTurnDeg = 30.0;
constexpr double kConeEdge = 0.5;
// What the estimate leaves in a bin is taken out too where its own
// direction is within kNearPanDeg (fading out at twice that) and kNearTurnDeg
// of the centre: the diffuse part of a centred source's reverb, which no one
// direction holds.
constexpr double kNearPanDeg = 5.0;
constexpr double kNearTurnDeg = 30.0;

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// atan for 0 <= x <= 1 within 0.3 degrees, which is all a mask's edge needs.
double FastAtan(double x) { return x * (std::numbers::pi / 4 + 0.273 * (1.0 - x)); }
// A floor under the covariance, of its trace, that keeps the estimate finite
// where the channels are all but the same.
constexpr double kFloor = 1e-4;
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
      FCovLL(kBins),
      FCovRR(kBins),
      FCovLRRe(kBins),
      FCovLRIm(kBins),
      // What one block can leave behind is below two hops (every frame's
      // output follows its input), and a flush writes at most one hop past
      // the capacity.
      FOut(static_cast<size_t>(FCapacityFrames + 2 * kH + kN) * 2) {
  for (int32_t i = 0; i < kN; ++i)
    FWindow[i] = std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN));
  for (int i = 0; i < kConeSize; ++i) {
    const double d = static_cast<double>(i - kConeSteps) / kConeSteps;
    const double t = std::numbers::pi / 4 + Radians(d * kConePanDeg);
    FConePan[i] = {std::cos(t), std::sin(t), std::cos(t) * std::cos(t), std::sin(t) * std::sin(t),
                   std::sin(2 * t)};
    FConeTurn[i] = {std::cos(Radians(d * kConeTurnDeg)), std::sin(Radians(d * kConeTurnDeg))};
  }
  for (int i = 0; i < kConeSize; ++i)
    for (int j = 0; j < kConeSize; ++j) {
      const double dp = static_cast<double>(i - kConeSteps) / kConeSteps;
      const double dt = static_cast<double>(j - kConeSteps) / kConeSteps;
      FConeWeight[i][j] = 1.0 - kConeEdge * std::max(dp * dp, dt * dt);
    }
  SetDepthDb(kDefaultDepthDb);
  Reset();
}

TDCVocalReducer::~TDCVocalReducer() = default;

void TDCVocalReducer::SetSampleRate(int32_t rate) { FRate = std::max(rate, 1); }

void TDCVocalReducer::SetDepthDb(double db) {
  FDepth = db >= kMaxDepthDb ? 1.0 : 1.0 - std::pow(10.0, -std::max(db, 0.0) / 20.0);
}

void TDCVocalReducer::Reset() {
  std::fill(FInL.begin(), FInL.end(), 0.0f);
  std::fill(FInR.begin(), FInR.end(), 0.0f);
  std::fill(FSumL.begin(), FSumL.end(), 0.0);
  std::fill(FSumR.begin(), FSumR.end(), 0.0);
  for (std::vector<double>* v : {&FCovLL, &FCovRR, &FCovLRRe, &FCovLRIm})
    std::fill(v->begin(), v->end(), 0.0);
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

  // The covariance of left and right per bin, averaged over the last frames.
  for (int32_t k = 0; k < kBins; ++k) {
    const double lr = FReL[k], li = FImL[k], rr = FReR[k], ri = FImR[k];
    FCovLL[k] = kKeep * FCovLL[k] + (1.0 - kKeep) * (lr * lr + li * li);
    FCovRR[k] = kKeep * FCovRR[k] + (1.0 - kKeep) * (rr * rr + ri * ri);
    // L times the conjugate of R.
    FCovLRRe[k] = kKeep * FCovLRRe[k] + (1.0 - kKeep) * (lr * rr + li * ri);
    FCovLRIm[k] = kKeep * FCovLRIm[k] + (1.0 - kKeep) * (li * rr - lr * ri);
  }

  const double hzPerBin = static_cast<double>(FRate) / kN;
  const int32_t firstBin = static_cast<int32_t>(std::ceil(kKeepBelowHz / hzPerBin));
  for (int32_t k = std::max(firstBin, 0); k < kBins; ++k) {
    const double hz = k * hzPerBin;
    const double ramp = hz >= kFullHz ? 1.0 : (hz - kKeepBelowHz) / (kFullHz - kKeepBelowHz);
    // Neighbouring bins share the estimate, so that a partial's leakage
    // is judged with it.
    double a = 0, c = 0, bRe = 0, bIm = 0;
    for (int32_t j = std::max(k - kSpreadBins, 0); j <= std::min(k + kSpreadBins, kBins - 1); ++j) {
      a += FCovLL[j];
      c += FCovRR[j];
      bRe += FCovLRRe[j];
      bIm += FCovLRIm[j];
    }
    const double trace = a + c;
    if (trace <= 0.0) continue;
    // M = (R + floor I)^-1 = [C -B; -conj B  A] / delta.
    const double floor = kFloor * trace;
    const double fa = a + floor, fc = c + floor;
    const double delta = fa * fc - (bRe * bRe + bIm * bIm);
    if (delta <= 0.0) continue;
    // The centre-like direction u = (cos t, sin t e^{i p}) that allows the
    // most power, P(u) = 1 / (u' M u): for a centred voice and a part panned
    // away sharing the bin, the voice's own direction; each direction's
    // power weighed down with its distance from the centre.
    // u' (R + floor I)^-1 u times delta is panPart - sin 2t Re(B e^{ip}): the
    // pans' and the turns' parts are worked out once each.
    double panPart[kConeSize], turnPart[kConeSize];
    for (int i = 0; i < kConeSize; ++i) {
      panPart[i] = fc * FConePan[i].cos2 + fa * FConePan[i].sin2;
      turnPart[i] = bRe * FConeTurn[i].re - bIm * FConeTurn[i].im;
    }
    // The most weight per q, compared crosswise so that no division is made.
    int bestPan = -1, bestTurn = 0;
    double bestN = 1.0, bestW = 0.0;
    for (int i = 0; i < kConeSize; ++i)
      for (int j = 0; j < kConeSize; ++j) {
        const double n = panPart[i] - FConePan[i].sin2t * turnPart[j];
        const double w = FConeWeight[i][j];
        if (n > 0.0 && w * bestN > bestW * n) {
          bestN = n;
          bestW = w;
          bestPan = i;
          bestTurn = j;
        }
      }
    if (bestPan < 0) continue;
    const double bestQ = bestN / delta;
    const double bestCos = FConePan[bestPan].cosT, bestSin = FConePan[bestPan].sinT;
    const double bestPRe = FConeTurn[bestTurn].re, bestPIm = FConeTurn[bestTurn].im;
    // The least-squares estimate of that source, P u' M x, taken out along u.
    const double lRe = FReL[k], lIm = FImL[k], rRe = FReR[k], rIm = FImR[k];
    // C L - B R and A R - conj(B) L.
    const double xRe = fc * lRe - (bRe * rRe - bIm * rIm), xIm = fc * lIm - (bRe * rIm + bIm * rRe);
    const double yRe = fa * rRe - (bRe * lRe + bIm * lIm), yIm = fa * rIm - (bRe * lIm - bIm * lRe);
    // cos t (C L - B R) + sin t e^{-i p} (A R - conj(B) L).
    const double sRe = bestCos * xRe + bestSin * (bestPRe * yRe + bestPIm * yIm);
    const double sIm = bestCos * xIm + bestSin * (bestPRe * yIm - bestPIm * yRe);
    const double g = ramp / (bestQ * delta);
    const double eRe = g * sRe, eIm = g * sIm;
    FReL[k] -= bestCos * eRe;
    FImL[k] -= bestCos * eIm;
    FReR[k] -= bestSin * (eRe * bestPRe - eIm * bestPIm);
    FImR[k] -= bestSin * (eRe * bestPIm + eIm * bestPRe);
    const double pl = FReL[k] * FReL[k] + FImL[k] * FImL[k];
    const double pr = FReR[k] * FReR[k] + FImR[k] * FImR[k];
    double near = 0.0;
    const double dot = FReR[k] * FReL[k] + FImR[k] * FImL[k];
    if (pl > 0 && pr > 0 && dot > 0) {
      // Pan from the centre: tan(t - 45 deg) = (r - l) / (r + l) in magnitudes.
      const double l = std::sqrt(pl), r = std::sqrt(pr);
      const double pan = Degrees(FastAtan(std::fabs(r - l) / (r + l)));
      const double cross = FImR[k] * FReL[k] - FReR[k] * FImL[k];
      const double turn = std::fabs(cross) <= dot
                              ? Degrees(FastAtan(std::fabs(cross) / dot))
                              : 90.0 - Degrees(FastAtan(dot / std::fabs(cross)));
      near = std::clamp(2.0 - std::max(pan / kNearPanDeg, turn / kNearTurnDeg), 0.0, 1.0);
    }
    // What both steps take out, lowered to the depth asked for.
    const double keep = 1.0 - near * ramp;
    FReL[k] = lRe - FDepth * (lRe - FReL[k] * keep);
    FImL[k] = lIm - FDepth * (lIm - FImL[k] * keep);
    FReR[k] = rRe - FDepth * (rRe - FReR[k] * keep);
    FImR[k] = rIm - FDepth * (rIm - FImR[k] * keep);
  }

  FFFT->inverse(FReL.data(), FImL.data(), FTime.data());
  for (int32_t i = 0; i < kN; ++i) FSumL[i] += FTime[i] * FWindow[i] * kOverlapGain;
  FFFT->inverse(FReR.data(), FImR.data(), FTime.data());
  for (int32_t i = 0; i < kN; ++i) FSumR[i] += FTime[i] * FWindow[i] * kOverlapGain;
}

}  // namespace tvx
