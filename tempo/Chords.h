// The chords of a song, over the harmonic pitch-class analysis the key
// estimate uses: each analysis frame's pitch classes and bass scored against
// chord templates, a Viterbi pass over a chord-change model so that the names
// hold through a bar, and the names spelled in a key. TChords runs the
// estimator over the open file on a worker of its own, as TKey does, and
// hands the chords to the UI thread; the label rules are pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/SongLabels.h"
#include "tempo/KeyDetect.h"
#include "tempo/ReaderPass.h"

namespace tvx {

class TConvertReader;
class TPitchClassAnalyser;

// The chords named: the 24 major and minor triads and no chord, or those and
// the dominant, minor and major sevenths.
enum class EChordVocabulary { cvMajMin, cvSevenths };

enum class EChordQuality : uint8_t {
  cqNone,  // no chord: silence, noise, drums alone
  cqMajor,
  cqMinor,
  cqSeventh,
  cqMinorSeventh,
  cqMajorSeventh,
};

struct TChord {
  int root = 0;  // semitones above C, 0 ... 11; 0 for cqNone
  EChordQuality quality = EChordQuality::cqNone;
  bool operator==(const TChord&) const = default;
};

struct TChordSegment {
  double startSeconds = 0.0;
  double endSeconds = 0.0;
  TChord chord;
  bool operator==(const TChordSegment&) const = default;
};

// The root's name in key: the key's own letters for its scale, and for the
// other classes flats in a key written with flats (F major, D minor, Eb
// major), sharps in one with sharps (G major, B minor, F# major); in C major
// and A minor, and with no key (nullptr), C#, Eb, F#, Ab, Bb. No double
// accidentals, no E#, B#, Cb or Fb: a player reads F, C, B and E.
std::string ChordRootName(int root, const TMusicKey* key);
// The label as audio editors import it: "C", "A:min", "G:7", "C:maj7",
// "D:min7", "N".
std::string ChordLabel(const TChord& chord, const TMusicKey* key);
// A label back: any spelling of the root (C#, Db, B#, Cb), the qualities
// above and "maj" and "N"; nothing for anything else.
std::optional<TChord> ParseChordLabel(std::string_view label);
// The symbol a musician reads off a lead sheet: "C", "Am", "G7", "Cmaj7",
// "Dm7"; "N.C." for no chord.
std::string ChordSymbol(const TChord& chord, const TMusicKey* key);
TChord TransposedChord(const TChord& chord, int semitones);

// The chords as heard after a pitch or speed change: names moved by the
// shift rounded to whole semitones (HeardShiftSemitones), times divided by
// timeRatio, how many source seconds one heard second takes.
std::vector<TChordSegment> HeardChords(const std::vector<TChordSegment>& chords,
                                       double shiftSemitones, double timeRatio);
// One line per chord, "start<TAB>end<TAB>label\n", seconds with three decimals.
std::string ChordLines(const std::vector<TChordSegment>& chords, const TMusicKey* key);
// The labels of a label file with the chords among them: the chords named as
// ChordLabel names them, their times the ones ChordLines prints (whole ms of
// the file), and all in order of their start, a given label before a chord
// that starts with it.
std::vector<TSongLabel> WithChordLabels(std::vector<TSongLabel> labels,
                                        const std::vector<TChordSegment>& chords,
                                        const TMusicKey* key);

class TChordEstimator {
 public:
  TChordEstimator(int32_t rate, EChordVocabulary vocabulary);
  ~TChordEstimator();
  TChordEstimator(const TChordEstimator&) = delete;
  TChordEstimator& operator=(const TChordEstimator&) = delete;

  // Mono samples, full scale = 1, or 16-bit interleaved frames.
  void Write(const float* samples, size_t count);
  void WriteInterleaved(const int16_t* samples, int32_t frames, int32_t channels);

  // The beat grid when it is known (seconds, ascending): a change of chord
  // costs less in a frame a beat falls in, so changes land on beats.
  void SetBeats(std::vector<double> seconds) { FBeats = std::move(seconds); }

  // The chords of what was written, each segment ending where the next
  // starts, from 0 to endSeconds (the stream's length).
  std::vector<TChordSegment> Segments(double endSeconds) const;
  // The analysis under it (the key, the tuning).
  const TPitchClassAnalyser& Analyser() const { return *FAnalyser; }

 private:
  const EChordVocabulary FVocabulary;
  const int32_t FRate;
  std::unique_ptr<TPitchClassAnalyser> FAnalyser;
  std::vector<double> FBeats;
  void AddLevel(double sample);
  // Per analysis frame: true where the sound dies away (see kFadeDb).
  std::vector<bool> Fading() const;
  // The mean square of the mono signal per kLevelBlock samples, for telling
  // a chord's fading tail from the chord played.
  std::vector<float> FLevels;
  double FLevelSum = 0.0;
  size_t FLevelFill = 0;
};

struct TChordsResult {
  bool Ok = false;  // false: a reader failure (Error) or a cancel
  bool Canceled = false;
  std::vector<TChordSegment> Chords;
  // The key of the song (JudgeKey over the same analysis) that spells the
  // names; Key.Found false when there is none to judge.
  TKeyResult Key;
  double Seconds = 0.0;  // the stream's length
  std::string Error;
};

class TChords final : public TReaderPassWorker<TChordsResult> {
 public:
  TChords(TConvertReader& reader, EChordVocabulary vocabulary = EChordVocabulary::cvMajMin);
  ~TChords() override;  // cancels and waits for the worker

 private:
  void Measure() override;

  const EChordVocabulary FVocabulary;
};

}  // namespace tvx
