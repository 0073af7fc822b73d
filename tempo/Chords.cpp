#include "tempo/Chords.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "input/ReaderChain.h"
#include "tempo/PitchClass.h"
#include "tempo/ReaderPass.h"

namespace tvx {

namespace {

struct TQualityInfo {
  EChordQuality quality;
  const char* suffix;        // after the root: "" or ":min"
  const char* symbol;        // after the root on a lead sheet: "" or "m"
  std::array<int, 4> tones;  // semitones above the root; -1: none
};
constexpr std::array<TQualityInfo, 5> kQualities = {{
    {EChordQuality::cqMajor, "", "", {0, 4, 7, -1}},
    {EChordQuality::cqMinor, ":min", "m", {0, 3, 7, -1}},
    {EChordQuality::cqSeventh, ":7", "7", {0, 4, 7, 10}},
    {EChordQuality::cqMinorSeventh, ":min7", "m7", {0, 3, 7, 10}},
    {EChordQuality::cqMajorSeventh, ":maj7", "maj7", {0, 4, 7, 11}},
}};

const TQualityInfo* Info(EChordQuality q) {
  for (const TQualityInfo& i : kQualities)
    if (i.quality == q) return &i;
  return nullptr;
}

int Mod12(long v) { return static_cast<int>(((v % 12) + 12) % 12); }

constexpr const char* kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* kFlatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};
constexpr const char* kNeutralNames[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                           "F#", "G",  "Ab", "A",  "Bb", "B"};

// +1 for a key written with sharps, -1 with flats, 0 for C major and A minor.
// A tonic KeyName spells with an accidental decides by it (Ab minor is
// written with flats though its relative major is B); a natural one by its
// signature.
int KeyAccidental(const TMusicKey& key) {
  const std::string name = KeyName(key);
  if (name[1] == '#') return 1;
  if (name[1] == 'b') return -1;
  const int major = key.minor ? Mod12(key.tonic + 3) : key.tonic;
  switch (major) {
    case 0:
      return 0;
    case 5:
    case 10:
    case 3:
    case 8:
      return -1;  // F, Bb (D minor, G minor), Eb, Ab
    default:
      return 1;
  }
}

// The frame's classes are energies; a chord's tones are heard by their
// amplitude, so the profile is taken to this power before it is compared.
constexpr double kProfilePower = 0.5;
// A chord's template gives each of its tones partials 1 ... 6 (on the note,
// its octaves, its twelfth and its seventeenth), falling by this per partial,
// as the own-class profile of a harmonic note lies.
constexpr double kPartialSlope = 0.6;
constexpr int kPartials = 6;
// How much the bass profile adds: its share on the root counts fully, on the
// chord's other tones (an inversion) this fraction.
constexpr double kBassWeight = 0.25;
constexpr double kBassInversion = 0.4;
// No chord scores this; a frame whose classes match no template better (a
// lone melody, drums) is N.
constexpr double kNoChordScore = 0.55;
// Below this agreement of a frame's peaks on one tuning (TTuning; notes lie on
// one grid, noise anywhere) a frame holds no chord. Rendered music has a
// median of 0.77 ... 0.91 over its frames, pink noise 0.16 (0.39 at most in
// 19 of 20 frames).
constexpr double kTonalAgreement = 0.35;
// The Viterbi pass: a change of chord costs this (in score units, each
// frame's score counts once), less on a beat; a chord must score about 0.1
// above the one held for a second (eleven frames) to take over. Chosen on
// the rendered set of bench/chord_set.py: 0.5 flickers, 1.5 misses
// two-beat chords.
constexpr double kChangeCost = 1.1;
constexpr double kChangeCostOnBeat = 0.5;

// Chords whose tones lie in the song's key are likelier: each gets this times
// the share of its tones in the key's scale (a minor key's with both sevenths,
// for its major dominant). It settles what the profile leaves open (E minor
// or E major in G major) without holding back a chromatic chord the notes show.
constexpr double kKeyWeight = 0.08;

// A frame this far below the loudest of the frames in the fade window before
// it is a chord dying away after the playing stopped (its reverb, a release):
// no chord, as in silence. Relative to the moments before, not to the song,
// so that a soft verse keeps its chords; 15 dB in 2 s is faster than a held
// piano or guitar chord fades.
constexpr double kFadeDb = 15.0;
constexpr double kFadeSeconds = 2.0;
// ... and still falling, by this much over each of the two spans of this time
// before it (10 dB/s): a passage played softly holds its level, and a sudden
// step down to it is one fall, not two.
constexpr double kFallDb = 3.0;
constexpr double kFallSeconds = 0.3;
// Levels are kept per this many samples (23 ms at 44.1 kHz).
constexpr size_t kLevelBlock = 1024;

struct TTemplate {
  TChord chord;
  std::array<double, 12> weights;  // L2-normalised
  std::array<int, 4> tones;        // pitch classes; -1: none
  double penalty;                  // taken off its score (negative: a chord of the key)
};

TChord TriadOf(const TChord& chord) {
  switch (chord.quality) {
    case EChordQuality::cqSeventh:
    case EChordQuality::cqMajorSeventh:
      return {chord.root, EChordQuality::cqMajor};
    case EChordQuality::cqMinorSeventh:
      return {chord.root, EChordQuality::cqMinor};
    default:
      return chord;
  }
}

std::vector<TTemplate> Templates() {
  std::vector<TTemplate> out;
  for (const TQualityInfo& q : kQualities) {
    for (int root = 0; root < 12; ++root) {
      TTemplate t{{root, q.quality}, {}, {-1, -1, -1, -1}, 0.0};
      for (size_t k = 0; k < q.tones.size(); ++k) {
        if (q.tones[k] < 0) continue;
        const int pc = Mod12(root + q.tones[k]);
        t.tones[k] = pc;
        double a = 1.0;
        for (int h = 1; h <= kPartials; ++h, a *= kPartialSlope) {
          const long up = std::lround(12.0 * std::log2(static_cast<double>(h)));
          t.weights[static_cast<size_t>(Mod12(pc + up))] += a;
        }
      }
      double norm = 0.0;
      for (double w : t.weights) norm += w * w;
      norm = std::sqrt(norm);
      for (double& w : t.weights) w /= norm;
      out.push_back(t);
    }
  }
  return out;
}

}  // namespace

std::string ChordRootName(int root, const TMusicKey* key) {
  const int pc = Mod12(root);
  if (!key) return kNeutralNames[pc];
  const int accidental = KeyAccidental(*key);
  if (accidental > 0) return kSharpNames[pc];
  if (accidental < 0) return kFlatNames[pc];
  return kNeutralNames[pc];
}

std::string ChordLabel(const TChord& chord, const TMusicKey* key) {
  const TQualityInfo* info = Info(chord.quality);
  if (!info) return "N";
  return ChordRootName(chord.root, key) + info->suffix;
}

std::string ChordSymbol(const TChord& chord, const TMusicKey* key) {
  const TQualityInfo* info = Info(chord.quality);
  if (!info) return "N.C.";
  return ChordRootName(chord.root, key) + info->symbol;
}

std::optional<TChord> ParseChordLabel(std::string_view label) {
  if (label == "N") return TChord{};
  static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7};  // A ... G
  if (label.empty() || label[0] < 'A' || label[0] > 'G') return std::nullopt;
  long root = kLetters[label[0] - 'A'];
  size_t at = 1;
  for (; at < label.size() && (label[at] == '#' || label[at] == 'b'); ++at)
    root += label[at] == '#' ? 1 : -1;
  std::string_view rest = label.substr(at);
  if (rest == ":maj") rest = "";
  for (const TQualityInfo& q : kQualities)
    if (rest == q.suffix) return TChord{Mod12(root), q.quality};
  return std::nullopt;
}

TChord TransposedChord(const TChord& chord, int semitones) {
  if (chord.quality == EChordQuality::cqNone) return chord;
  return {Mod12(chord.root + semitones), chord.quality};
}

std::vector<TChordSegment> HeardChords(const std::vector<TChordSegment>& chords,
                                       double shiftSemitones, double timeRatio) {
  const int semitones = static_cast<int>(std::lround(shiftSemitones));
  std::vector<TChordSegment> out;
  out.reserve(chords.size());
  for (const TChordSegment& s : chords)
    out.push_back({s.startSeconds / timeRatio, s.endSeconds / timeRatio,
                   TransposedChord(s.chord, semitones)});
  return out;
}

std::string ChordLines(const std::vector<TChordSegment>& chords, const TMusicKey* key) {
  std::string out;
  char times[64];
  for (const TChordSegment& s : chords) {
    std::snprintf(times, sizeof times, "%.3f\t%.3f\t", s.startSeconds, s.endSeconds);
    out += times + ChordLabel(s.chord, key) + "\n";
  }
  return out;
}

std::vector<TSongLabel> WithChordLabels(std::vector<TSongLabel> labels,
                                        const std::vector<TChordSegment>& chords,
                                        const TMusicKey* key) {
  const auto us = [](double seconds) { return std::llround(seconds * 1000.0) * 1000; };
  for (const TChordSegment& s : chords)
    labels.push_back({us(s.startSeconds), us(s.endSeconds), ChordLabel(s.chord, key)});
  // Stable: at one start the given labels stay first, in their order.
  std::stable_sort(labels.begin(), labels.end(),
                   [](const TSongLabel& a, const TSongLabel& b) { return a.startUs < b.startUs; });
  return labels;
}

TChordEstimator::TChordEstimator(int32_t rate, EChordVocabulary vocabulary)
    : FVocabulary(vocabulary), FRate(rate), FAnalyser(std::make_unique<TPitchClassAnalyser>(rate)) {
  FAnalyser->KeepFrames();
}

TChordEstimator::~TChordEstimator() = default;

void TChordEstimator::AddLevel(double sample) {
  FLevelSum += sample * sample;
  if (++FLevelFill < kLevelBlock) return;
  FLevels.push_back(static_cast<float>(FLevelSum / kLevelBlock));
  FLevelSum = 0.0;
  FLevelFill = 0;
}

void TChordEstimator::Write(const float* samples, size_t count) {
  FAnalyser->Write(samples, count);
  for (size_t i = 0; i < count; ++i) AddLevel(samples[i]);
}

void TChordEstimator::WriteInterleaved(const int16_t* samples, int32_t frames, int32_t channels) {
  FAnalyser->WriteInterleaved(samples, frames, channels);
  const double scale = 1.0 / (32768.0 * channels);
  for (int32_t f = 0; f < frames; ++f) {
    int32_t sum = 0;
    for (int32_t c = 0; c < channels; ++c) sum += samples[static_cast<size_t>(f * channels + c)];
    AddLevel(sum * scale);
  }
}

std::vector<bool> TChordEstimator::Fading() const {
  const TPitchClassAnalyser& a = *FAnalyser;
  const size_t frames = a.FrameCount();
  const double hop = a.HopSeconds();
  // Each frame's mean square over its hop around its centre.
  std::vector<double> level(frames, 0.0);
  const double blocksPerSecond = FRate / static_cast<double>(kLevelBlock);
  for (size_t i = 0; i < frames; ++i) {
    const double centre = a.FrameCentreSeconds(i) * blocksPerSecond;
    const double half = 0.5 * hop * blocksPerSecond;
    const size_t first = static_cast<size_t>(std::max(0.0, centre - half));
    const size_t last =
        std::min(FLevels.size(), static_cast<size_t>(std::max(0.0, centre + half)) + 1);
    double sum = 0.0;
    for (size_t k = first; k < last; ++k) sum += FLevels[k];
    level[i] = last > first ? sum / static_cast<double>(last - first) : 0.0;
  }
  const size_t window = static_cast<size_t>(kFadeSeconds / hop);
  const size_t step = std::max<size_t>(1, static_cast<size_t>(kFallSeconds / hop));
  const double drop = std::pow(10.0, -kFadeDb / 10.0);
  const double fall = std::pow(10.0, -kFallDb / 10.0);
  std::vector<bool> out(frames, false);
  for (size_t i = 2 * step; i < frames; ++i) {
    double recent = 0.0;
    for (size_t k = i > window ? i - window : 0; k <= i; ++k) recent = std::max(recent, level[k]);
    out[i] = level[i] < recent * drop && level[i] < level[i - step] * fall &&
             level[i - step] < level[i - 2 * step] * fall;
  }
  return out;
}

std::vector<TChordSegment> TChordEstimator::Segments(double endSeconds) const {
  const TPitchClassAnalyser& a = *FAnalyser;
  const size_t frames = a.FrameCount();
  if (frames == 0) {
    if (endSeconds <= 0.0) return {};
    return {{0.0, endSeconds, TChord{}}};
  }
  // The sevenths are always scored, and named as their triads in majmin: a
  // minor seventh's profile is also a major sixth's, and without its own
  // template it goes to whichever triad it holds more of.
  std::vector<TTemplate> templates = Templates();
  const TKeyScore key = BestKey(a.Profile(), ChosenKeyProfiles());
  if (key.correlation >= kKeyMinCorrelation) {
    static constexpr int kMajorScale[] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int kMinorScale[] = {0, 2, 3, 5, 7, 8, 10, 11};
    std::array<bool, 12> inKey{};
    for (int st :
         key.key.minor ? std::span<const int>(kMinorScale) : std::span<const int>(kMajorScale))
      inKey[static_cast<size_t>(Mod12(key.key.tonic + st))] = true;
    for (TTemplate& t : templates) {
      int tones = 0, inside = 0;
      for (int pc : t.tones)
        if (pc >= 0) {
          ++tones;
          inside += inKey[static_cast<size_t>(pc)] ? 1 : 0;
        }
      t.penalty -= kKeyWeight * inside / tones;
    }
  }
  const size_t states = templates.size() + 1;  // state 0: no chord
  const double hop = a.HopSeconds();

  // Viterbi over the frames: best[s], the score of the best path ending in s.
  std::vector<double> best(states, 0.0), next(states);
  std::vector<uint8_t> from(frames * states);  // the state before, per frame and state
  auto beat = FBeats.begin();
  std::vector<double> score(states);
  const std::vector<bool> fading = Fading();
  for (size_t i = 0; i < frames; ++i) {
    std::array<double, 12> pitch = a.FrameProfile(i);
    std::array<double, 12> bass = a.FrameBassProfile(i);
    double norm = 0.0;
    for (double& v : pitch) {
      v = std::pow(v, kProfilePower);
      norm += v * v;
    }
    norm = std::sqrt(norm);
    if (fading[i]) norm = 0.0;
    // A frame whose peaks share no tuning is noise or drums: no chord, as in silence.
    score[0] = norm > 0.0 && a.FrameAgreement(i) >= kTonalAgreement ? kNoChordScore : 1.0;
    for (size_t t = 0; t < templates.size(); ++t) {
      const TTemplate& tp = templates[t];
      if (!(norm > 0.0)) {
        score[t + 1] = 0.0;
        continue;
      }
      double dot = 0.0;
      for (size_t pc = 0; pc < 12; ++pc) dot += pitch[pc] * tp.weights[pc];
      double low = 0.0;
      for (size_t k = 0; k < tp.tones.size(); ++k)
        if (tp.tones[k] >= 0)
          low = std::max(low,
                         bass[static_cast<size_t>(tp.tones[k])] * (k == 0 ? 1.0 : kBassInversion));
      score[t + 1] = dot / norm + kBassWeight * low - tp.penalty;
    }
    // A beat within this frame's hop makes a change here cheaper.
    const double centre = a.FrameCentreSeconds(i);
    bool onBeat = false;
    while (beat != FBeats.end() && *beat < centre - 0.5 * hop) ++beat;
    if (beat != FBeats.end() && *beat < centre + 0.5 * hop) onBeat = true;
    const double cost = i == 0 ? 0.0 : onBeat ? kChangeCostOnBeat : kChangeCost;
    const size_t leader =
        static_cast<size_t>(std::max_element(best.begin(), best.end()) - best.begin());
    for (size_t s = 0; s < states; ++s) {
      size_t prev = s;
      double value = best[s];
      if (best[leader] - cost > value) {
        prev = leader;
        value = best[leader] - cost;
      }
      next[s] = value + score[s];
      from[i * states + s] = static_cast<uint8_t>(prev);
    }
    best.swap(next);
  }

  std::vector<size_t> path(frames);
  path[frames - 1] = static_cast<size_t>(std::max_element(best.begin(), best.end()) - best.begin());
  for (size_t i = frames - 1; i > 0; --i) path[i - 1] = from[i * states + path[i]];

  std::vector<TChordSegment> out;
  for (size_t i = 0; i < frames; ++i) {
    TChord chord = path[i] == 0 ? TChord{} : templates[path[i] - 1].chord;
    if (FVocabulary == EChordVocabulary::cvMajMin) chord = TriadOf(chord);
    if (!out.empty() && out.back().chord == chord) continue;
    // A change lies halfway between the two frames' centres.
    const double at = i == 0 ? 0.0 : a.FrameCentreSeconds(i) - 0.5 * hop;
    if (!out.empty()) out.back().endSeconds = at;
    out.push_back({at, endSeconds, chord});
  }
  // The end of the stream may fall inside the frames' reach: drop what lies past it.
  while (out.size() > 1 && out.back().startSeconds >= endSeconds) {
    out.pop_back();
    out.back().endSeconds = endSeconds;
  }
  out.back().endSeconds = std::max(endSeconds, out.back().startSeconds);
  return out;
}

TChords::TChords(TConvertReader& reader, EChordVocabulary vocabulary)
    : TReaderPassWorker(reader, "The chord detection failed."), FVocabulary(vocabulary) {}

TChords::~TChords() { Stop(); }

void TChords::Measure() {
  const TPassFormat format = PassFormat(FReader);
  TChordEstimator estimator(format.rate, FVocabulary);
  int64_t frames = 0;
  FResult.Canceled = !ReadPass([&](const int16_t* samples, int32_t n) {
    estimator.WriteInterleaved(samples, n, format.channels);
    frames += n;
  });
  if (FResult.Canceled) return;
  FResult.Seconds = static_cast<double>(frames) / format.rate;
  FResult.Chords = estimator.Segments(FResult.Seconds);
  JudgeKey(estimator.Analyser(), ChosenKeyProfiles(), FResult.Key);
  FResult.Key.Text = FResult.Key.Found ? KeyName(FResult.Key.Key) : kNoKeyText;
  FResult.Key.Ok = true;
}

}  // namespace tvx
