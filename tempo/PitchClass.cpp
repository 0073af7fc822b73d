#include "tempo/PitchClass.h"

#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tvx {

namespace {

// A peak may be the h-th harmonic of a fundamental h times lower, for h up to
// this, its share falling by kHarmonicSlope per step: partials 2 and 4 are
// octaves, 3 a twelfth, so a note's own partials all come back to its class.
constexpr int kHarmonics = 4;
constexpr double kHarmonicSlope = 0.6;
// A peak is spread over this many tenths of a semitone each side (cos²), so
// that a slightly sharp or vibrato note stays in its class.
constexpr int kSpreadBins = 5;
// Each frame's profile, normalised to its largest bin, is taken to this power
// before it is summed: a class counts by how steadily it sounds more than by
// how loud (the bass and one loud part would outweigh the harmony). Chosen on
// rendered pieces (bench/key_profiles.cpp): 1 (energy) 82 % exact, 0.5 92 %,
// 0.25 96 %.
constexpr double kFrameCompression = 0.25;
// Peaks below the strongest in the frame by more than this are noise.
constexpr double kPeakFloorDb = 60.0;
// The frame: at least this long, for a semitone's resolution at the bottom of
// the band (a power of two; hop half of it).
constexpr double kFrameSeconds = 0.15;

size_t FrameSize(int32_t rate) {
  size_t n = 256;
  while (static_cast<double>(n) < kFrameSeconds * rate) n <<= 1;
  return n;
}

// Position of hz in A = 440 bins, kPitchBins to an octave, bin 0 on C.
double PitchBin(double hz) {
  const double semitonesFromC = 12.0 * std::log2(hz / 440.0) + 9.0;
  return semitonesFromC * kPitchBinsPerSemitone;
}

}  // namespace

void TTuning::Add(const TSpectralPeak& peak) {
  const double cents = 1200.0 * std::log2(peak.hz / 440.0);
  const double phase = 2.0 * std::numbers::pi * cents / 100.0;
  re += peak.energy * std::cos(phase);
  im += peak.energy * std::sin(phase);
}

double TTuning::Cents() const {
  if (re == 0.0 && im == 0.0) return 0.0;
  return std::atan2(im, re) * 100.0 / (2.0 * std::numbers::pi);
}

double TTuning::Agreement(double totalEnergy) const {
  return totalEnergy > 0.0 ? std::hypot(re, im) / totalEnergy : 0.0;
}

TPitchClassAnalyser::TPitchClassAnalyser(int32_t rate)
    : FRate(rate),
      FSize(FrameSize(rate)),
      FHop(FSize / 2),
      FFFT(std::make_unique<FFTReal>(static_cast<int>(FSize))),
      FWindow(FSize),
      FFrame(FSize),
      FRe(FSize),
      FIm(FSize),
      FMagnitude(FSize / 2 + 1),
      FSamples(FSize) {
  // Blackman-Harris: its side lobes (-92 dB) stay below the peak floor.
  double sum = 0.0;
  for (size_t i = 0; i < FSize; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(FSize);
    FWindow[i] =
        0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    sum += FWindow[i];
  }
  // A full-scale sine gives a peak of magnitude 1.
  for (double& w : FWindow) w *= 2.0 / sum;
}

TPitchClassAnalyser::~TPitchClassAnalyser() = default;

void TPitchClassAnalyser::Write(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    FSamples[FFill++] = samples[i];
    if (FFill < FSize) continue;
    Frame();
    std::copy(FSamples.begin() + static_cast<std::ptrdiff_t>(FHop), FSamples.end(),
              FSamples.begin());
    FFill -= FHop;
  }
}

void TPitchClassAnalyser::WriteInterleaved(const int16_t* samples, int32_t frames,
                                           int32_t channels) {
  FMono.resize(static_cast<size_t>(std::max(frames, 0)));
  const float scale = 1.0f / (32768.0f * static_cast<float>(channels));
  for (size_t f = 0; f < FMono.size(); ++f) {
    int32_t sum = 0;
    for (int32_t c = 0; c < channels; ++c) sum += samples[f * static_cast<size_t>(channels) + c];
    FMono[f] = static_cast<float>(sum) * scale;
  }
  Write(FMono.data(), FMono.size());
}

std::vector<TSpectralPeak> TPitchClassAnalyser::Peaks(const double* magnitude, size_t n,
                                                      int32_t rate) {
  const double binHz = static_cast<double>(rate) / static_cast<double>(n);
  const size_t from = std::max<size_t>(2, static_cast<size_t>(kMinHz / binHz));
  const size_t to =
      std::min(n / 2 - 2, static_cast<size_t>(std::min(kMaxHz, 0.45 * rate) / binHz) + 1);
  std::vector<TSpectralPeak> peaks;
  double strongest = 0.0;
  for (size_t k = from; k <= to; ++k) strongest = std::max(strongest, magnitude[k]);
  if (!(strongest > 0.0)) return peaks;
  const double floor = strongest * std::pow(10.0, -kPeakFloorDb / 20.0);
  for (size_t k = from; k <= to; ++k) {
    const double m = magnitude[k];
    if (m < floor || m <= magnitude[k - 1] || m < magnitude[k + 1] || m <= magnitude[k - 2] ||
        m < magnitude[k + 2])
      continue;
    const double a = std::log(std::max(magnitude[k - 1], 1e-12));
    const double b = std::log(m);
    const double c = std::log(std::max(magnitude[k + 1], 1e-12));
    const double d = a - 2.0 * b + c;
    const double offset = d < 0.0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    const double peakLog = b - 0.25 * (a - c) * offset;
    const double amplitude = std::exp(peakLog);
    peaks.push_back({(static_cast<double>(k) + offset) * binHz, amplitude * amplitude});
  }
  if (peaks.size() > kMaxPeaks) {
    std::nth_element(
        peaks.begin(), peaks.begin() + kMaxPeaks, peaks.end(),
        [](const TSpectralPeak& x, const TSpectralPeak& y) { return x.energy > y.energy; });
    peaks.resize(kMaxPeaks);
  }
  return peaks;
}

void TPitchClassAnalyser::Frame() {
  double meanSquare = 0.0;
  for (size_t i = 0; i < FSize; ++i) {
    FFrame[i] = FSamples[i] * FWindow[i];
    meanSquare += static_cast<double>(FSamples[i]) * FSamples[i];
  }
  meanSquare /= static_cast<double>(FSize);
  FLoudestMeanSquare = std::max(FLoudestMeanSquare, meanSquare);
  TKeptFrame* kept = nullptr;
  if (FKeepFrames) kept = &FFrames.emplace_back();
  if (meanSquare < std::pow(10.0, kSoundingDb / 10.0)) return;
  FFFT->forward(FFrame.data(), FRe.data(), FIm.data());
  for (size_t k = 0; k <= FSize / 2; ++k) FMagnitude[k] = std::hypot(FRe[k], FIm[k]);
  const std::vector<TSpectralPeak> peaks = Peaks(FMagnitude.data(), FSize, FRate);
  if (peaks.empty()) return;

  std::array<double, kPitchBins> frame{}, own{}, bass{};
  TTuning frameTuning;
  double frameEnergy = 0.0;
  // Gives energy to the bins within kSpreadBins of pitch bin centre.
  auto spread = [](std::array<double, kPitchBins>& to, double centre, double energy) {
    const long nearest = std::lround(centre);
    for (long b = nearest - kSpreadBins; b <= nearest + kSpreadBins; ++b) {
      const double d = (static_cast<double>(b) - centre) / (kSpreadBins + 1);
      if (std::fabs(d) >= 1.0) continue;
      const double shape = std::cos(0.5 * std::numbers::pi * d);
      to[static_cast<size_t>(((b % kPitchBins) + kPitchBins) % kPitchBins)] +=
          energy * shape * shape;
    }
  };
  for (const TSpectralPeak& peak : peaks) {
    FTuning.Add(peak);
    FPeakEnergy += peak.energy;
    double weight = 1.0;
    for (int h = 1; h <= kHarmonics; ++h, weight *= kHarmonicSlope)
      spread(frame, PitchBin(peak.hz / h), peak.energy * weight * weight);
    if (!kept) continue;
    frameTuning.Add(peak);
    frameEnergy += peak.energy;
    spread(own, PitchBin(peak.hz), peak.energy);
    if (peak.hz < kBassMaxHz) spread(bass, PitchBin(peak.hz), peak.energy);
  }
  const double top = *std::max_element(frame.begin(), frame.end());
  if (!(top > 0.0)) return;
  for (size_t b = 0; b < frame.size(); ++b) FSum[b] += std::pow(frame[b] / top, kFrameCompression);
  ++FSoundingFrames;
  if (!kept) return;
  auto keep = [](const std::array<double, kPitchBins>& from, std::array<float, kPitchBins>& to) {
    const double largest = *std::max_element(from.begin(), from.end());
    if (!(largest > 0.0)) return;
    for (size_t b = 0; b < from.size(); ++b) to[b] = static_cast<float>(from[b] / largest);
  };
  keep(own, kept->pitch);
  kept->agreement = static_cast<float>(frameTuning.Agreement(frameEnergy));
  keep(bass, kept->bass);
}

std::array<double, kPitchBins> TPitchClassAnalyser::FineProfile() const {
  // Bin b of the result is bin b + shift of the A = 440 profile.
  const long shift = std::lround(TuningCents() / (100.0 / kPitchBinsPerSemitone));
  std::array<double, kPitchBins> out{};
  for (long b = 0; b < kPitchBins; ++b)
    out[static_cast<size_t>(b)] =
        FSum[static_cast<size_t>((((b + shift) % kPitchBins) + kPitchBins) % kPitchBins)];
  return out;
}

template <typename TValue>
std::array<double, 12> TPitchClassAnalyser::Fold(const std::array<TValue, kPitchBins>& a440) const {
  const long shift = std::lround(TuningCents() / (100.0 / kPitchBinsPerSemitone));
  std::array<double, 12> out{};
  constexpr int half = kPitchBinsPerSemitone / 2;
  for (long b = 0; b < kPitchBins; ++b) {
    const long pc = ((b + half) / kPitchBinsPerSemitone) % 12;
    out[static_cast<size_t>(pc)] +=
        a440[static_cast<size_t>((((b + shift) % kPitchBins) + kPitchBins) % kPitchBins)];
  }
  const double top = *std::max_element(out.begin(), out.end());
  if (top > 0.0)
    for (double& v : out) v /= top;
  return out;
}

std::array<double, 12> TPitchClassAnalyser::Profile() const { return Fold(FSum); }

std::array<double, 12> TPitchClassAnalyser::FrameProfile(size_t i) const {
  return Fold(FFrames[i].pitch);
}

std::array<double, 12> TPitchClassAnalyser::FrameBassProfile(size_t i) const {
  return Fold(FFrames[i].bass);
}

double TPitchClassAnalyser::LoudestDb() const {
  return FLoudestMeanSquare > 0.0 ? 10.0 * std::log10(FLoudestMeanSquare) : -200.0;
}

}  // namespace tvx
