// tonvarix-cli chords IN [--vocabulary majmin|sevenths] [--pitch ST] [--speed P]
// [--tempo P] [--labels FILE]: the chords of IN, one line each
// ("start<TAB>end<TAB>label"), the label format audio editors import. With a
// pitch or speed change, the chords heard: names moved with the pitch, times
// those of the changed playback, spelled in the key heard. With --labels, the
// markers and sections of FILE and the chords in one label file of the file's
// own times (six decimals, as the markers are written). The chords worker
// runs while the main thread serves as the UI thread.
#include <cstdio>
#include <string>

#include "cli/AnalysisRun.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "input/SongLabels.h"
#include "tempo/Chords.h"

namespace tvx::cli {

namespace {

EChordVocabulary Vocabulary(const TParsed& parsed) {
  const std::optional<std::string> v = parsed.Extra("vocabulary");
  if (!v || *v == "majmin") return EChordVocabulary::cvMajMin;
  if (*v == "sevenths") return EChordVocabulary::cvSevenths;
  throw EUsage{"--vocabulary: '" + Printable(*v) + "' is not majmin or sevenths"};
}

}  // namespace

int CmdChords(int argc, char** argv) {
  const TParsed parsed =
      ParseArgs(argc, argv, 2, {"speed", "tempo", "pitch", "cents"}, {"vocabulary", "labels"});
  if (parsed.positional.size() != 1) throw EUsage{"chords takes one input file"};
  const EChordVocabulary vocabulary = Vocabulary(parsed);
  const std::string& in = parsed.positional[0];
  const TEffectSettings& s = parsed.effects.settings;
  const std::optional<std::string> labelsFile = parsed.Extra("labels");
  std::vector<TSongLabel> markers;
  if (labelsFile) {
    // The markers are in the file's time; the chords heard are not.
    if (s.pitchTenths != 0 || s.fineCents != 0 || s.speedPercent != 0 || s.tempoPercent != 0)
      throw EUsage{
          "--labels writes the file's own times and names: no --pitch, --cents, "
          "--speed or --tempo with it"};
    // Read before the analysis, so that a bad file fails at once.
    try {
      markers = ReadLabelFile(*labelsFile);
    } catch (const ELabelFileError& e) {
      std::fprintf(stderr, "%s\n", DataInputErrorLine(*labelsFile, e.what()).c_str());
      return kExitFailure;
    }
  }

  TChordsResult result;
  if (!RunAnalysisWorker(
          in, result, [vocabulary](TConvertReader& reader) { return TChords(reader, vocabulary); }))
    return kExitFailure;

  if (labelsFile) {
    const std::string text = FormatLabels(WithChordLabels(
        std::move(markers), result.Chords, result.Key.Found ? &result.Key.Key : nullptr));
    std::fputs(text.c_str(), stdout);
    return kExitOk;
  }

  const double shift = HeardShiftSemitones(s.pitchTenths, s.fineCents, s.speedPercent);
  // Speed and tempo both shorten what is heard; one heard second takes this
  // many seconds of the file.
  const double ratio = (1.0 + s.speedPercent / 100.0) * (1.0 + s.tempoPercent / 100.0);
  TMusicKey heardKey;
  if (result.Key.Found) heardKey = HeardKey(result.Key.Key, shift).key;
  const std::string lines =
      ChordLines(HeardChords(result.Chords, shift, ratio), result.Key.Found ? &heardKey : nullptr);
  std::fputs(lines.c_str(), stdout);
  return kExitOk;
}

}  // namespace tvx::cli
