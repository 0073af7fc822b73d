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
// (a time constant of about 0.75 s at 44.1 kHz). A side part that plays the
// voice's own notes is in step with it within a note; only a long memory,
// over the voice's vibrato and several notes, lets the fit tell the two
// apart. The voice itself is taken out whatever the memory: the fit only
// says how much of the mid the side parts put there.
constexpr double kKeep = 0.97;
// Bins on each side that share a bin's estimate.
constexpr int32_t kSpreadBins = 1;
// A floor under the side's power, of itself, that keeps the fit finite.
constexpr double kFloor = 1e-6;
// The fit's side part is let go where it lies within kSidePanDeg of the
// centre (fading in from twice that): the mid it explains is then the
// centred source's own. Within kNearPanDeg its side goes too.
constexpr double kSidePanDeg = 10.5;
constexpr double kNearPanDeg = 5.0;
// A drum's hit: from kHitFromHz up, a share of the bins between
// kHitShareFrom and kHitShareFull (of none to all of the hit) rose to
// kHitRise times their mean power over the last frames (each hop keeps
// kMeanKeep of that mean, about 65 ms). Of such a frame a bin is spared in
// full where it rose by kHitRise and lies near the mean of the kFlatBins bins
// on each side, not at all from kPeakRatio times that mean (a partial).
constexpr double kHitFromHz = 1000.0;
constexpr double kHitRise = 4.0;
constexpr double kHitShareFrom = 0.15;
constexpr double kHitShareFull = 0.4;
constexpr double kMeanKeep = 0.7;
constexpr double kMeanDuringHit = 0.2;
constexpr int32_t kFlatBins = 8;
constexpr double kPeakRatio = 4.0;

// How near the centre a part lies that puts g times its side into the mid,
// that is, lies along (g + 1, g - 1): 1 within deg of it, 0 from twice that.
double Nearness(double g, double deg) {
  if (std::fabs(g) <= 1.0) return 0.0;
  const double fromCentreDeg = std::atan(1.0 / std::fabs(g)) * 180.0 / std::numbers::pi;
  return std::clamp(2.0 - fromCentreDeg / deg, 0.0, 1.0);
}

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
      FCovSS(kBins),
      FCovMSRe(kBins),
      FMidPower(kBins),
      FMidMean(kBins),
      FPercussive(kBins),
      // What one block can leave behind is below two hops (every frame's
      // output follows its input), and a flush writes at most one hop past
      // the capacity.
      FOut(static_cast<size_t>(FCapacityFrames + 2 * kH + kN) * 2) {
  for (int32_t i = 0; i < kN; ++i)
    FWindow[i] = std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN));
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
  for (std::vector<double>* v : {&FCovSS, &FCovMSRe}) std::fill(v->begin(), v->end(), 0.0);
  std::fill(FMidMean.begin(), FMidMean.end(), 0.0);
  std::fill(FPercussive.begin(), FPercussive.end(), 0.0f);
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

void TDCVocalReducer::Percussive() {
  // A drum's hit raises most bins of the mid at once; a note, even with
  // vibrato, raises only its partials. Per bin, how far the mid's power rose
  // above its own recent mean; per frame, the share of the bins from kHitFromHz
  // up that rose by kHitRise or more.
  const int32_t from = std::min(static_cast<int32_t>(kHitFromHz * kN / FRate), kBins - 1);
  int32_t risen = 0;
  for (int32_t k = 0; k < kBins; ++k) {
    const double rise = FMidPower[k] / (FMidMean[k] + 1e-9);
    FPercussive[k] = static_cast<float>(std::clamp((rise - 1.0) / (kHitRise - 1.0), 0.0, 1.0));
    if (k >= from && rise >= kHitRise) ++risen;
  }
  const double share = static_cast<double>(risen) / (kBins - from);
  const double hit =
      std::clamp((share - kHitShareFrom) / (kHitShareFull - kHitShareFrom), 0.0, 1.0);
  // The mean holds the level from before a hit while the hit lasts (it
  // follows slowly, so that a loud passage after a quiet one is not a hit
  // for long), so that each frame the hit sounds in is judged against it.
  const double follow = (1.0 - kMeanKeep) * std::max(1.0 - hit, kMeanDuringHit);
  // A partial stands out of the bins around it, a drum's noise does not: only
  // bins near their neighbours' mean power are spared.
  double around = 0;
  for (int32_t j = 0; j <= std::min(kFlatBins, kBins - 1); ++j) around += FMidPower[j];
  for (int32_t k = 0; k < kBins; ++k) {
    const int32_t lo = k - kFlatBins - 1, hi = k + kFlatBins;
    if (k > 0 && hi < kBins) around += FMidPower[hi];
    if (lo >= 0) around -= FMidPower[lo];
    const int32_t count = std::min(k + kFlatBins, kBins - 1) - std::max(k - kFlatBins, 0) + 1;
    const double peak = FMidPower[k] * count / std::max(around, 1e-9);
    const double flat = std::clamp((kPeakRatio - peak) / (kPeakRatio - 1.0), 0.0, 1.0);
    FPercussive[k] *= static_cast<float>(hit * flat);
    FMidMean[k] += follow * (FMidPower[k] - FMidMean[k]);
  }
}

void TDCVocalReducer::Transform() {
  for (int32_t i = 0; i < kN; ++i) FTime[i] = FInL[i] * FWindow[i];
  FFFT->forward(FTime.data(), FReL.data(), FImL.data());
  for (int32_t i = 0; i < kN; ++i) FTime[i] = FInR[i] * FWindow[i];
  FFFT->forward(FTime.data(), FReR.data(), FImR.data());

  // Mid and side per bin: a centred part lies in the mid alone, so the side
  // is a reference that holds only what is panned away. Their covariance,
  // averaged over the last frames.
  for (int32_t k = 0; k < kBins; ++k) {
    const double mRe = 0.5 * (FReL[k] + FReR[k]), mIm = 0.5 * (FImL[k] + FImR[k]);
    const double sRe = 0.5 * (FReL[k] - FReR[k]), sIm = 0.5 * (FImL[k] - FImR[k]);
    FCovSS[k] = kKeep * FCovSS[k] + (1.0 - kKeep) * (sRe * sRe + sIm * sIm);
    // The real part of M times the conjugate of S.
    FCovMSRe[k] = kKeep * FCovMSRe[k] + (1.0 - kKeep) * (mRe * sRe + mIm * sIm);
    FMidPower[k] = mRe * mRe + mIm * mIm;
  }
  Percussive();

  const double hzPerBin = static_cast<double>(FRate) / kN;
  const int32_t firstBin = static_cast<int32_t>(std::ceil(kKeepBelowHz / hzPerBin));
  for (int32_t k = std::max(firstBin, 0); k < kBins; ++k) {
    const double hz = k * hzPerBin;
    const double ramp = hz >= kFullHz ? 1.0 : (hz - kKeepBelowHz) / (kFullHz - kKeepBelowHz);
    // Neighbouring bins share the estimate, so that a partial's leakage
    // is judged with it.
    double ss = 0, msRe = 0;
    for (int32_t j = std::max(k - kSpreadBins, 0); j <= std::min(k + kSpreadBins, kBins - 1); ++j) {
      ss += FCovSS[j];
      msRe += FCovMSRe[j];
    }
    const double lRe = FReL[k], lIm = FImL[k], rRe = FReR[k], rIm = FImR[k];
    const double mRe = 0.5 * (lRe + rRe), mIm = 0.5 * (lIm + rIm);
    const double sRe = 0.5 * (lRe - rRe), sIm = 0.5 * (lIm - rIm);
    // How much of the mid the side parts put there, per unit of side: the
    // least-squares fit of the mid from the side. What the fit leaves is the
    // centred source.
    double g = 0, whole = 0;
    if (ss > 0) {
      // A part panned by level puts a real multiple of its side into the
      // mid; the fit is made over the real part alone, so that what a
      // centred source's reverb puts in the side at other phases stays out.
      g = msRe / (ss * (1.0 + kFloor));
      // The side part the fit found lies along (g + 1, g - 1): where that is
      // near the centre it is not a part panned away but the centred source
      // itself (its reverb, a stereo sample): the fit is let go, and nearer
      // still the side goes with the mid.
      whole = Nearness(g, kNearPanDeg);
      g *= 1.0 - Nearness(g, kSidePanDeg);
    }
    // What is taken out of each channel, lowered to the depth asked for.
    const double take = FDepth * ramp * (1.0 - FPercussive[k]);
    const double cRe = take * (mRe - g * sRe), cIm = take * (mIm - g * sIm);
    const double dRe = take * whole * sRe, dIm = take * whole * sIm;
    FReL[k] = lRe - cRe - dRe;
    FImL[k] = lIm - cIm - dIm;
    FReR[k] = rRe - cRe + dRe;
    FImR[k] = rIm - cIm + dIm;
  }

  FFFT->inverse(FReL.data(), FImL.data(), FTime.data());
  for (int32_t i = 0; i < kN; ++i) FSumL[i] += FTime[i] * FWindow[i] * kOverlapGain;
  FFFT->inverse(FReR.data(), FImR.data(), FTime.data());
  for (int32_t i = 0; i < kN; ++i) FSumR[i] += FTime[i] * FWindow[i] * kOverlapGain;
}

}  // namespace tvx
