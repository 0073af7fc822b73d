// The harmonic pitch-class analysis under the key estimate, kept apart so that
// a tuning readout or a chord estimator can build on it: short-time spectra of
// the mono mix, their peaks, each peak's energy given to its own pitch class
// and to those of the fundamentals it may be a harmonic of, at a resolution of
// a tenth of a semitone, and the recording's tuning read off the peaks.
// One analyser belongs to one thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class FFTReal;

namespace tvx {

// Bins per semitone of the fine profile; bin 0 is centred on C at A = 440 Hz.
inline constexpr int kPitchBinsPerSemitone = 10;
inline constexpr int kPitchBins = 12 * kPitchBinsPerSemitone;

struct TSpectralPeak {
  double hz;
  double energy;  // squared magnitude, full scale = 1
};

// The recording's tuning in cents against A = 440 Hz (-50 ... 50): the
// energy-weighted circular mean of the peaks' offsets from the equal-tempered
// grid, summed peak by peak.
struct TTuning {
  double re = 0.0, im = 0.0;
  void Add(const TSpectralPeak& peak);
  double Cents() const;
  // How alike the offsets are, 0 (spread evenly) ... 1 (all the same).
  double Agreement(double totalEnergy) const;
};

class TPitchClassAnalyser {
 public:
  // Peaks are taken between these (Hz): below, the rumble and the kick's
  // thump; above, cymbals and the noise of the top octaves.
  static constexpr double kMinHz = 50.0, kMaxHz = 5'000.0;
  // A frame counts as sounding from this RMS level (dBFS) up.
  static constexpr double kSoundingDb = -60.0;
  // The bass profile takes the peaks below this (Hz): the bass line's
  // fundamentals and second partials, little of the chords above it.
  static constexpr double kBassMaxHz = 250.0;

  explicit TPitchClassAnalyser(int32_t rate);
  ~TPitchClassAnalyser();
  TPitchClassAnalyser(const TPitchClassAnalyser&) = delete;
  TPitchClassAnalyser& operator=(const TPitchClassAnalyser&) = delete;

  // Mono samples, full scale = 1; any cut into calls gives the same result.
  void Write(const float* samples, size_t count);
  // 16-bit interleaved frames, mixed to mono.
  void WriteInterleaved(const int16_t* samples, int32_t frames, int32_t channels);

  // The whole profile so far, each sounding frame weighted alike (normalised
  // to its largest bin), with the tuning taken out: bin b is (b - 5 ... b + 5)
  // tenths around pitch class b / 10, rotated by the tuning estimate.
  std::array<double, kPitchBins> FineProfile() const;
  // FineProfile summed per semitone, C = 0; largest = 1 (all 0 when silent).
  std::array<double, 12> Profile() const;
  double TuningCents() const { return FTuning.Cents(); }
  double TuningAgreement() const { return FTuning.Agreement(FPeakEnergy); }

  double SoundingSeconds() const { return FSoundingFrames * FHop / static_cast<double>(FRate); }

  // The per-frame read-out, for analyses that follow the music in time: from
  // KeepFrames on, every frame (sounding or not) keeps its own profiles.
  // Frame i covers samples i * hop ... i * hop + size of what was written.
  void KeepFrames() { FKeepFrames = true; }
  size_t FrameCount() const { return FFrames.size(); }
  double HopSeconds() const { return static_cast<double>(FHop) / FRate; }
  double FrameCentreSeconds(size_t i) const {
    return (static_cast<double>(i * FHop) + 0.5 * static_cast<double>(FSize)) / FRate;
  }
  // Frame i's classes, C = 0, with the tuning taken out as in Profile: the
  // peaks of the whole band each given to its own class only (no harmonic
  // weighting: a chord's template says where its partials lie), and the
  // peaks below kBassMaxHz; each normalised to its largest (all 0 when silent).
  std::array<double, 12> FrameProfile(size_t i) const;
  std::array<double, 12> FrameBassProfile(size_t i) const;
  // How alike frame i's peaks' offsets from the semitone grid are, as
  // TuningAgreement over that frame alone: 0 (noise, drums) ... 1 (notes).
  double FrameAgreement(size_t i) const { return FFrames[i].agreement; }
  double LoudestDb() const;  // the loudest frame's RMS level, dBFS

  // The peaks of one magnitude spectrum (bins 0 ... n/2 of an n-point
  // transform at rate), the strongest kMaxPeaks in the band, frequency and
  // energy by a parabola through the log magnitudes.
  static std::vector<TSpectralPeak> Peaks(const double* magnitude, size_t n, int32_t rate);

 private:
  static constexpr size_t kMaxPeaks = 60;
  void Frame();
  // a440, A = 440 bins, turned by the tuning and summed per semitone; largest = 1.
  template <typename TValue>
  std::array<double, 12> Fold(const std::array<TValue, kPitchBins>& a440) const;

  // A kept frame, in A = 440 bins like FSum; floats: a song keeps thousands.
  struct TKeptFrame {
    std::array<float, kPitchBins> pitch{}, bass{};
    float agreement = 0.0f;
  };

  const int32_t FRate;
  const size_t FSize;  // transform points
  const size_t FHop;
  std::unique_ptr<FFTReal> FFFT;
  std::vector<double> FWindow, FFrame, FRe, FIm, FMagnitude;
  std::vector<float> FSamples, FMono;
  size_t FFill = 0;
  // The profile in A = 440 bins; the tuning turns it at the end.
  std::array<double, kPitchBins> FSum{};
  TTuning FTuning;
  double FPeakEnergy = 0.0;
  size_t FSoundingFrames = 0;
  double FLoudestMeanSquare = 0.0;
  bool FKeepFrames = false;
  std::vector<TKeptFrame> FFrames;
};

}  // namespace tvx
