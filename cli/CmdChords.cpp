// tonvarix-cli chords IN [--vocabulary majmin|sevenths] [--pitch ST] [--speed P]
// [--tempo P]: the chords of IN, one line each ("start<TAB>end<TAB>label"),
// the label format audio editors import. With a pitch or speed change, the
// chords heard: names moved with the pitch, times those of the changed
// playback, spelled in the key heard. The chords worker runs while the main
// thread serves as the UI thread.
#include <cstdio>
#include <string>

#include "cli/AnalysisRun.h"
#include "cli/Commands.h"
#include "cli/Options.h"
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
      ParseArgs(argc, argv, 2, {"speed", "tempo", "pitch", "cents"}, {"vocabulary"});
  if (parsed.positional.size() != 1) throw EUsage{"chords takes one input file"};
  const EChordVocabulary vocabulary = Vocabulary(parsed);
  const std::string& in = parsed.positional[0];

  TChordsResult result;
  if (!RunAnalysisWorker(
          in, result, [vocabulary](TConvertReader& reader) { return TChords(reader, vocabulary); }))
    return kExitFailure;

  const TEffectSettings& s = parsed.effects.settings;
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
