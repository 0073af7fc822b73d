#include "tempo/Chords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "input/ReaderChain.h"
#include "support/ChordPieces.h"
#include "support/Fixtures.h"
#include "support/WorkerRun.h"
#include "tempo/PitchClass.h"

namespace tvx {
namespace {

using EQ = EChordQuality;
using test::TPieceChord;

TEST(ChordRules, RootsAreSpelledInTheKey) {
  const TMusicKey fMajor{5, false}, dMinor{2, true}, gMajor{7, false}, bMinor{11, true},
      cMajor{0, false}, aMinor{9, true}, ebMajor{3, false}, fsMajor{6, false}, abMinor{8, true},
      csMinor{1, true};
  const struct {
    int root;
    const TMusicKey* key;
    const char* name;
  } cases[] = {
      {10, &fMajor, "Bb"}, {10, &dMinor, "Bb"}, {1, &fMajor, "Db"},  {6, &gMajor, "F#"},
      {1, &bMinor, "C#"},  {3, &gMajor, "D#"},  {10, &cMajor, "Bb"}, {1, &cMajor, "C#"},
      {8, &aMinor, "Ab"},  {6, &aMinor, "F#"},  {8, &ebMajor, "Ab"}, {10, &fsMajor, "A#"},
      {5, &fsMajor, "F"},  {11, &abMinor, "B"}, {3, &abMinor, "Eb"}, {8, &csMinor, "G#"},
      {4, &ebMajor, "E"},  {0, &fsMajor, "C"},  {3, nullptr, "Eb"},  {6, nullptr, "F#"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChordRootName(c.root, c.key), c.name)
        << c.root << " in " << (c.key ? KeyName(*c.key) : "no key");
}

TEST(ChordRules, LabelsParseBackAndTranspose) {
  const TMusicKey fMajor{5, false};
  const struct {
    TChord chord;
    const char* label;
  } cases[] = {
      {{0, EQ::cqMajor}, "C"},
      {{9, EQ::cqMinor}, "A:min"},
      {{7, EQ::cqSeventh}, "G:7"},
      {{0, EQ::cqMajorSeventh}, "C:maj7"},
      {{2, EQ::cqMinorSeventh}, "D:min7"},
      {{10, EQ::cqMajor}, "Bb"},
      {{}, "N"},
  };
  const char* symbols[] = {"C", "Am", "G7", "Cmaj7", "Dm7", "Bb", "N.C."};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ChordSymbol(cases[i].chord, &fMajor), symbols[i]) << cases[i].label;
  for (const auto& c : cases) {
    EXPECT_EQ(ChordLabel(c.chord, &fMajor), c.label);
    EXPECT_EQ(ParseChordLabel(c.label), c.chord) << c.label;
  }
  EXPECT_EQ(ParseChordLabel("A#:min7"), (TChord{10, EQ::cqMinorSeventh}));
  EXPECT_EQ(ParseChordLabel("Cb"), (TChord{11, EQ::cqMajor}));
  EXPECT_EQ(ParseChordLabel("E:maj"), (TChord{4, EQ::cqMajor}));
  for (const char* bad : {"", "H", "c", "C:dim", "C:", "Cmin", "N:min"})
    EXPECT_FALSE(ParseChordLabel(bad)) << bad;

  EXPECT_EQ(TransposedChord({10, EQ::cqMinor}, 3), (TChord{1, EQ::cqMinor}));
  EXPECT_EQ(TransposedChord({1, EQ::cqSeventh}, -2), (TChord{11, EQ::cqSeventh}));
  EXPECT_EQ(TransposedChord({}, 5), TChord{});

  // Heard at twice the speed: an octave up (the same names), half the times;
  // two semitones up with the pitch, the times as they were.
  const std::vector<TChordSegment> chords = {{0.0, 2.0, {0, EQ::cqMajor}},
                                             {2.0, 3.5, {9, EQ::cqMinor}}};
  const std::vector<TChordSegment> faster = {{0.0, 1.0, {0, EQ::cqMajor}},
                                             {1.0, 1.75, {9, EQ::cqMinor}}};
  EXPECT_EQ(HeardChords(chords, HeardShiftSemitones(0, 100), 2.0), faster);
  const std::vector<TChordSegment> higher = {{0.0, 2.0, {2, EQ::cqMajor}},
                                             {2.0, 3.5, {11, EQ::cqMinor}}};
  EXPECT_EQ(HeardChords(chords, HeardShiftSemitones(18, 0), 1.0), higher);
}

// The lines are what an audio editor imports: three tab-separated fields,
// times with three decimals, each chord starting where the one before ended.
TEST(ChordRules, LinesParseBackToTheChords) {
  const std::vector<TChordSegment> chords = {
      {0.0, 1.25, {}}, {1.25, 3.0004, {10, EQ::cqSeventh}}, {3.0004, 7.5, {3, EQ::cqMinorSeventh}}};
  const TMusicKey bbMajor{10, false};
  const std::string text = ChordLines(chords, &bbMajor);
  EXPECT_EQ(text, "0.000\t1.250\tN\n1.250\t3.000\tBb:7\n3.000\t7.500\tEb:min7\n");
  std::istringstream in(text);
  std::string line;
  size_t i = 0;
  for (; std::getline(in, line); ++i) {
    ASSERT_LT(i, chords.size());
    const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << line;
    EXPECT_NEAR(std::stod(line.substr(0, tab1)), chords[i].startSeconds, 0.0005);
    EXPECT_NEAR(std::stod(line.substr(tab1 + 1, tab2 - tab1 - 1)), chords[i].endSeconds, 0.0005);
    EXPECT_EQ(ParseChordLabel(line.substr(tab2 + 1)), chords[i].chord) << line;
  }
  EXPECT_EQ(i, chords.size());
}

// Markers and sections with the chords in one label file: in order of start
// (a marker before the chord that starts with it), the chords named and timed
// as the chords command prints them, and the file parses back as written.
TEST(ChordRules, ChordsJoinTheMarkersInOneLabelFile) {
  const std::vector<TChordSegment> chords = {
      {0.0, 1.25, {}}, {1.25, 3.0004, {10, EQ::cqSeventh}}, {3.0004, 7.5, {3, EQ::cqMinor}}};
  const std::vector<TSongLabel> markers = {
      {0, 0, "intro"}, {1250000, 1250000, "1"}, {2000000, 6000000, "verse"}};
  const TMusicKey bbMajor{10, false};
  const std::vector<TSongLabel> merged = WithChordLabels(markers, chords, &bbMajor);
  const std::vector<TSongLabel> expected = {{0, 0, "intro"},
                                            {0, 1250000, "N"},
                                            {1250000, 1250000, "1"},
                                            {1250000, 3000000, "Bb:7"},
                                            {2000000, 6000000, "verse"},
                                            {3000000, 7500000, "Eb:min"}};
  EXPECT_EQ(merged, expected);
  const std::string text = FormatLabels(merged);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "0.000000\t0.000000\tintro\n0.000000\t1.250000\tN\n");
  EXPECT_EQ(ParseLabels(text), merged);
  EXPECT_EQ(WithChordLabels({}, {}, nullptr), std::vector<TSongLabel>{});
  EXPECT_EQ(WithChordLabels({}, {{0.0, 1.0, {1, EQ::cqMajor}}}, nullptr).at(0).name, "C#")
      << "without a key, the chords command's own spelling";
}

const std::vector<int> kMaj = {0, 4, 7}, kMin = {0, 3, 7}, k7 = {0, 4, 7, 10},
                       kMin7 = {0, 3, 7, 10}, kMaj7 = {0, 4, 7, 11};

struct TProgression {
  const char* name;
  std::vector<TPieceChord> chords;
  EChordVocabulary vocabulary;
  std::vector<TChord> expected;  // one per chord, untransposed
};

std::vector<TProgression> Progressions() {
  return {
      {"I-V-vi-IV",
       {{0, kMaj}, {7, kMaj}, {9, kMin}, {5, kMaj}, {0, kMaj}, {7, kMaj}, {9, kMin}, {5, kMaj}},
       EChordVocabulary::cvMajMin,
       {{0, EQ::cqMajor},
        {7, EQ::cqMajor},
        {9, EQ::cqMinor},
        {5, EQ::cqMajor},
        {0, EQ::cqMajor},
        {7, EQ::cqMajor},
        {9, EQ::cqMinor},
        {5, EQ::cqMajor}}},
      // The sevenths named as their triads in majmin.
      {"ii-V-I with sevenths",
       {{2, kMin7}, {7, k7}, {0, kMaj7}, {0, kMaj7}},
       EChordVocabulary::cvMajMin,
       {{2, EQ::cqMinor}, {7, EQ::cqMajor}, {0, EQ::cqMajor}, {0, EQ::cqMajor}}},
      {"minor blues",
       {{9, kMin}, {9, kMin}, {2, kMin}, {9, kMin}, {5, k7}, {4, k7}, {9, kMin}, {4, k7}},
       EChordVocabulary::cvMajMin,
       {{9, EQ::cqMinor},
        {9, EQ::cqMinor},
        {2, EQ::cqMinor},
        {9, EQ::cqMinor},
        {5, EQ::cqMajor},
        {4, EQ::cqMajor},
        {9, EQ::cqMinor},
        {4, EQ::cqMajor}}},
      {"chromatic passage",
       {{0, kMaj}, {1, kMaj}, {2, kMin}, {3, kMaj}, {4, kMin}, {5, kMaj}, {6, kMin}, {7, kMaj}},
       EChordVocabulary::cvMajMin,
       {{0, EQ::cqMajor},
        {1, EQ::cqMajor},
        {2, EQ::cqMinor},
        {3, EQ::cqMajor},
        {4, EQ::cqMinor},
        {5, EQ::cqMajor},
        {6, EQ::cqMinor},
        {7, EQ::cqMajor}}},
  };
}

// Each chord named in its own span (sampled a little after its start, in its
// middle and a little before its end: no flicker within it), every change
// found within two analysis hops of where it is, and no chord the piece does
// not hold; in every transposition the same names moved.
TEST(ChordEstimation, GeneratedProgressionsInEveryTransposition) {
  constexpr double kChordSeconds = 2.0;
  constexpr int32_t kRate = 44100;
  for (const TProgression& p : Progressions())
    for (const auto& [transpose, variant] : {std::pair{0, 0}, {3, 1}, {7, 2}, {-4, 0}, {5, 3}}) {
      const std::vector<int16_t> samples =
          test::MakeChordPiece(p.chords, kChordSeconds, transpose, kRate, variant);
      TChordEstimator estimator(kRate, p.vocabulary);
      estimator.WriteInterleaved(samples.data(), static_cast<int32_t>(samples.size() / 2), 2);
      const double end = static_cast<double>(samples.size() / 2) / kRate;
      const std::vector<TChordSegment> found = estimator.Segments(end);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front().startSeconds, 0.0);
      EXPECT_EQ(found.back().endSeconds, end);
      auto at = [&](double t) {
        for (const TChordSegment& s : found)
          if (t >= s.startSeconds && t < s.endSeconds) return s.chord;
        return TChord{};
      };
      const std::string where = std::string(p.name) + ", moved " + std::to_string(transpose);
      size_t changes = 0;
      for (size_t c = 0; c < p.expected.size(); ++c) {
        const TChord want = TransposedChord(p.expected[c], transpose);
        const double from = static_cast<double>(c) * kChordSeconds;
        for (double t : {from + 0.3, from + kChordSeconds / 2, from + kChordSeconds - 0.3})
          EXPECT_EQ(ChordLabel(at(t), nullptr), ChordLabel(want, nullptr))
              << where << ", chord " << c << " at " << t << " s";
        if (c > 0 && !(p.expected[c] == p.expected[c - 1])) ++changes;
      }
      EXPECT_EQ(found.size(), changes + 1) << where << ":\n" << ChordLines(found, nullptr);
      for (size_t s = 1; s < found.size(); ++s) {
        const double change = found[s].startSeconds / kChordSeconds;
        EXPECT_NEAR(change, std::round(change), 0.2 / kChordSeconds) << where;
      }
    }
}

// Where two chords overlap (the first rings on under the second), the
// evidence leaves the change anywhere in the overlap; a beat grid puts it on
// the beat.
TEST(ChordEstimation, AChangeLandsOnABeatWhenTheGridIsKnown) {
  constexpr uint32_t kRate = 44100;
  std::vector<float> mono(static_cast<size_t>(5.0 * kRate));
  const test::TTimbre& organ = test::KeyPieceTimbres()[1];
  auto chord = [&](std::vector<int> midi, double from, double to) {
    for (int n : midi)
      test::RenderNote(440.0 * std::pow(2.0, (n - 69) / 12.0), static_cast<size_t>(from * kRate),
                       static_cast<size_t>(to * kRate), kRate, organ,
                       [&](size_t i, double v) { mono[i] += static_cast<float>(0.05 * v); });
  };
  chord({48, 60, 64, 67}, 0.0, 2.9);  // C, ringing on to 2.9 s
  chord({43, 59, 62, 67}, 2.1, 5.0);  // G from 2.1 s
  for (const double beat : {2.25, 2.75}) {
    TChordEstimator estimator(kRate, EChordVocabulary::cvMajMin);
    estimator.Write(mono.data(), mono.size());
    std::vector<double> beats;
    for (double t = beat - 2.0; t < 5.0; t += 1.0) beats.push_back(t);
    estimator.SetBeats(beats);
    const std::vector<TChordSegment> found = estimator.Segments(5.0);
    ASSERT_EQ(found.size(), 2u) << ChordLines(found, nullptr);
    EXPECT_EQ(found[1].chord, (TChord{7, EQ::cqMajor}));
    EXPECT_NEAR(found[1].startSeconds, beat, estimator.Analyser().HopSeconds()) << beat;
  }
}

// After the last chord its ring-out (a release, the reverb) is no chord once
// it has died well below the playing; a soft passage after a loud one is
// still named.
TEST(ChordEstimation, ARingOutIsNoChordAndASoftPassageKeepsItsName) {
  constexpr uint32_t kRate = 44100;
  const test::TTimbre& organ = test::KeyPieceTimbres()[1];
  const struct {
    const char* name;
    double gain;   // of the second part against the first
    double decay;  // of the second part, per second (0: steady)
    std::vector<TChordSegment> expected;
  } cases[] = {
      {"a ring-out", 1.0, 6.0, {{0.0, 2.0, {0, EQ::cqMajor}}, {2.0, 5.0, {}}}},
      {"a soft passage", 0.1, 0.0, {{0.0, 2.0, {0, EQ::cqMajor}}, {2.0, 5.0, {7, EQ::cqMajor}}}},
  };
  for (const auto& c : cases) {
    std::vector<float> mono(static_cast<size_t>(5.0 * kRate));
    auto chord = [&](std::vector<int> midi, double from, double to, double gain, double decay) {
      test::TTimbre t = organ;
      t.decayPerSec = decay;
      for (int n : midi)
        test::RenderNote(440.0 * std::pow(2.0, (n - 69) / 12.0), static_cast<size_t>(from * kRate),
                         static_cast<size_t>(to * kRate), kRate, t, [&](size_t i, double v) {
                           mono[i] += static_cast<float>(0.05 * gain * v);
                         });
    };
    chord({48, 60, 64, 67}, 0.0, 2.0, 1.0, 0.0);
    if (c.decay > 0.0)
      chord({48, 60, 64, 67}, 2.0, 5.0, c.gain, c.decay);  // C dying away
    else
      chord({43, 59, 62, 67}, 2.0, 5.0, c.gain, 0.0);
    TChordEstimator estimator(kRate, EChordVocabulary::cvMajMin);
    estimator.Write(mono.data(), mono.size());
    const std::vector<TChordSegment> found = estimator.Segments(5.0);
    ASSERT_EQ(found.size(), c.expected.size()) << c.name << ":\n" << ChordLines(found, nullptr);
    for (size_t s = 0; s < found.size(); ++s) {
      EXPECT_EQ(found[s].chord, c.expected[s].chord) << c.name << ", segment " << s;
      // The ring-out falls 15 dB in under 0.6 s; the change to the soft
      // chord is where it is played.
      EXPECT_NEAR(found[s].startSeconds, c.expected[s].startSeconds, 0.6) << c.name;
    }
  }
}

TEST(ChordEstimation, SilenceNoiseAndTooShortAreNoChord) {
  TChordEstimator silent(44100, EChordVocabulary::cvMajMin);
  const std::vector<float> zeros(44100 * 3);
  silent.Write(zeros.data(), zeros.size());
  EXPECT_EQ(silent.Segments(3.0), (std::vector<TChordSegment>{{0.0, 3.0, {}}}));
  // Noise has peaks on every class but no tuning they share.
  TChordEstimator noisy(44100, EChordVocabulary::cvMajMin);
  std::vector<float> noise(44100 * 3);
  uint32_t lcg = 1;
  for (float& v : noise) {
    lcg = lcg * 1664525u + 1013904223u;
    v = 0.3f * (static_cast<float>(lcg >> 8) / 16777216.0f - 0.5f);
  }
  noisy.Write(noise.data(), noise.size());
  EXPECT_EQ(noisy.Segments(3.0), (std::vector<TChordSegment>{{0.0, 3.0, {}}}))
      << ChordLines(noisy.Segments(3.0), nullptr);
  TChordEstimator empty(44100, EChordVocabulary::cvMajMin);
  const std::vector<float> blip(1000, 0.5f);
  empty.Write(blip.data(), blip.size());
  EXPECT_EQ(empty.Segments(0.02), (std::vector<TChordSegment>{{0.0, 0.02, {}}}));
  EXPECT_TRUE(empty.Segments(0.0).empty());
}

// The worker over a file: the chords, the key that spells them, the length.
TEST(ChordEstimation, TheWorkerReadsTheWholeFile) {
  test::TTempDir dir;
  const std::vector<TPieceChord> chords = {{5, kMaj}, {10, kMaj}, {0, k7}, {5, kMaj},
                                           {2, kMin}, {10, kMaj}, {0, k7}, {5, kMaj}};
  const std::string wav = dir.File("f.wav");
  test::WriteWav16(wav, 44100, 2, test::MakeChordPiece(chords, 1.5));
  TBufferedReader reader(wav);
  const TChordsResult r = test::RunWorker<TChords, TChordsResult>(reader);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_NEAR(r.Seconds, 12.0, 0.001);
  ASSERT_TRUE(r.Key.Found);
  EXPECT_EQ(KeyName(r.Key.Key), "F major");
  const std::string lines = ChordLines(r.Chords, &r.Key.Key);
  EXPECT_EQ(lines.substr(0, 9), "0.000\t1.4") << lines;
  EXPECT_NE(lines.find("\tF\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\tBb\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find('#'), std::string::npos) << lines;
}

}  // namespace
}  // namespace tvx
